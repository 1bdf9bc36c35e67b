/*
 * Checks the file system class against the machine's real drives, profile and scratch folders: the
 * roots and start folders it reports, how it lists a folder, how it fails and how it orders names.
 * The last test puts the directory and file lists on top of it, so that listing, separator and
 * name order are seen working together. Names go in and come out as UTF-8 with letters from
 * several scripts, so a conversion through a single code page would break a comparison.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "WinTestFolder.h"
#include "platform/RuntimeError.h"
#include "platform/system/windows/Utf16.h"
#include "platform/system/windows/WinFileSystem.h"
#include "platform/toolkit/Controls.h"

namespace scenara {
namespace {

using test::WinTestFolder;

// Drops the listing and keeps only the error number; 0 means that no RuntimeError came.
int ErrorOf(const WinFileSystem& fs, const std::string& path) {
    try {
        fs.ListFolder(path);
    } catch (const RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

TEST(WinFileSystem, DrivesAreTheLogicalDrivesRoots) {
    const std::vector<std::string> drives = WinFileSystem().Drives();
    ASSERT_FALSE(drives.empty());
    EXPECT_NE(std::find(drives.begin(), drives.end(), "C:\\"), drives.end());
    for (const std::string& d : drives) {
        // Asserted before the parts are looked at, because d[0] and substr(1) need a string that
        // is not empty. A root is three characters, a capital letter, a colon and a backslash.
        ASSERT_EQ(d.size(), 3u) << d;
        EXPECT_TRUE(d[0] >= 'A' && d[0] <= 'Z') << d;
        EXPECT_EQ(d.substr(1), ":\\") << d;
    }
}

TEST(WinFileSystem, PathsAreTheWindowsOnes) {
    const WinFileSystem fs;
    EXPECT_EQ(fs.Separator(), "\\");
    EXPECT_EQ(fs.DefaultFolder(), "C:\\Windows\\temp");
    EXPECT_TRUE(fs.IsFolder(fs.HomeFolder())) << fs.HomeFolder();
    EXPECT_EQ(fs.HomeFolder(), Utf8(_wgetenv(L"USERPROFILE")));
    // Start-up tries the pictures folder after the stored one, then the profile.
    EXPECT_EQ(fs.PicturesFolder().rfind(fs.HomeFolder() + "\\", 0), 0u) << fs.PicturesFolder();
}

TEST(WinFileSystem, ListsAFolderWithANameOutsideTheCodePage) {
    const WinTestFolder dir;
    test::WriteFile(dir / "\u00fcber \u03c0.jpg", "x");
    test::WriteFile(dir / "hidden.jpg", "x");
    test::MakeFolder(dir / "\u65e5\u672c");
    ASSERT_TRUE(::SetFileAttributesW(Wide(dir / "hidden.jpg").c_str(), FILE_ATTRIBUTE_HIDDEN));

    const WinFileSystem fs;
    // Keyed by name, so the test does not depend on the order of the listing. A name listed twice
    // would collapse into one entry here; the count on the raw list at the end would still notice
    // it.
    std::map<std::string, FileSystem::Entry> byName;
    for (const auto& e : fs.ListFolder(dir.Path())) byName[e.name] = e;
    ASSERT_EQ(byName.size(), 3u) << "no \".\" or \"..\"";
    const auto& picture = byName.at("\u00fcber \u03c0.jpg");
    EXPECT_TRUE(picture.isRegularFile);
    EXPECT_FALSE(picture.isDirectory);
    EXPECT_FALSE(picture.hidden);
    const auto& folder = byName.at("\u65e5\u672c");
    EXPECT_TRUE(folder.isDirectory);
    EXPECT_FALSE(folder.isRegularFile);
    EXPECT_TRUE(byName.at("hidden.jpg").hidden) << "the hidden attribute";

    EXPECT_TRUE(fs.IsFolder(dir / "\u65e5\u672c"));
    EXPECT_FALSE(fs.IsFolder(dir / "\u00fcber \u03c0.jpg"));
    EXPECT_EQ(fs.ListFolder(dir.Path() + "\\").size(), 3u) << "a trailing separator";
}

TEST(WinFileSystem, FailsForWhatIsNoFolder) {
    const WinTestFolder dir;
    test::WriteFile(dir / "file.jpg", "x");
    const WinFileSystem fs;
    // An empty path, a missing folder, a file, a missing parent and an absent drive all give the
    // same number. The last case needs a machine without that folder on a Q: drive.
    for (const std::string& path : {std::string(), dir / "missing", dir / "file.jpg",
                                    dir / "missing\\deeper", std::string("Q:\\nothing")})
        EXPECT_EQ(ErrorOf(fs, path), err::PathNotFound) << path;
}

TEST(WinFileSystem, SortsNamesAsExplorerDoes) {
    const WinFileSystem fs;
    struct Case {
        const char* before;
        const char* after;
    };
    // Digits compare by value: 2 comes before 10 although the character 1 sorts before 2, and 9
    // before 010 despite the leading zero. Letters compare without regard to case first, so apple
    // precedes Banana, where a byte comparison would put the capital in front. The accented name
    // falls between e and f instead of after z.
    for (const Case& c : {Case{"img2.jpg", "img10.jpg"}, Case{"apple.jpg", "Banana.jpg"},
                          Case{"e.jpg", "\u00e9t\u00e9.jpg"}, Case{"\u00e9t\u00e9.jpg", "f.jpg"},
                          Case{"x9", "x010"}}) {
        EXPECT_TRUE(fs.NameBefore(c.before, c.after)) << c.before << " < " << c.after;
        EXPECT_FALSE(fs.NameBefore(c.after, c.before)) << c.after << " > " << c.before;
    }
    // A name is never before itself, as std::sort requires of a comparison.
    EXPECT_FALSE(fs.NameBefore("same.jpg", "same.jpg"));
    EXPECT_NE(fs.NameBefore("A.jpg", "a.jpg"), fs.NameBefore("a.jpg", "A.jpg"))
        << "names that differ only in case still have an order";
}

TEST(WinFileSystem, TheListsShowDrivesAndBackslashedPaths) {
    const WinTestFolder dir;
    // Made in the order that plain text sorting would give, so only a comparison by number puts b9
    // first.
    test::MakeFolder(dir / "b10");
    test::MakeFolder(dir / "b9");
    test::WriteFile(dir / "\u00e9.jpg", "x");
    test::WriteFile(dir / "z.jpg", "x");
    test::WriteFile(dir / "a.jpg", "x");
    const WinFileSystem fs;

    DirectoryList folders("lstDirectory", fs);
    folders.SetPath("C:\\");
    ASSERT_FALSE(folders.Entries().empty());
    EXPECT_EQ(folders.Entries()[0].path, "C:\\");
    EXPECT_EQ(folders.Entries()[0].name, "C:\\");
    EXPECT_TRUE(folders.Entries()[0].onChain);
    // The root already ends in a backslash, so joining a name to it must not add a second one.
    for (std::size_t i = 1; i < folders.Entries().size(); ++i)
        EXPECT_EQ(folders.Entries()[i].path, "C:\\" + folders.Entries()[i].name);

    folders.SetPath(dir.Path());
    const auto& entries = folders.Entries();
    // The list holds the drive root, the folders on the way down, the current folder and its two
    // subfolders, which makes four at the least. The last three are counted from the end, because
    // the depth of the temporary folder differs between machines.
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[0].path, dir.Path().substr(0, 3));
    EXPECT_EQ(entries[1].path.rfind(dir.Path().substr(0, 3), 0), 0u);
    EXPECT_EQ(entries[entries.size() - 3].path, dir.Path());
    EXPECT_EQ(entries[entries.size() - 2].path, dir / "b9");
    EXPECT_EQ(entries[entries.size() - 1].path, dir / "b10");

    FileList files("lstFile", fs);
    files.SetPath(dir.Path());
    // Three and not five: the subfolders b9 and b10 do not appear among the files.
    ASSERT_EQ(files.ListCount(), 3);
    EXPECT_EQ(files.List(0), "a.jpg");
    EXPECT_EQ(files.List(1), "\u00e9.jpg");
    EXPECT_EQ(files.List(2), "z.jpg");
}

}  // namespace
}  // namespace scenara
