// The browser's lists on real folders: the order names are shown in, the directory list's chain
// and subfolders, and what a click, a double click and a failed open do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "SystemFiles.h"  // the system's own (scenara_system)
#include "platform/toolkit/Controls.h"
#include "support/AppHarness.h"
#include "support/TempDir.h"

namespace scenara {
namespace {

// Sorts names and drives the folder and file lists over real temporary folders, first by
// themselves and then inside the program's window. The lists read the disk when a path is set or a
// folder opened, so each test makes its folders first and removes one afterwards when it needs a
// stale entry. Entries are reached by index, which holds only until another folder is opened.
// Highlighting moves the selection alone, while opening changes the path and, in the window, the
// file list with it.
TEST(FileManagerOrder, SortsAsAFileManagerDoes) {
    std::vector<std::string> names = {"img10.jpg", "Beach.jpg", "img2.jpg", "apple.png", "IMG1.jpg",
                                      "img02.jpg", "b",         "a10b2",    "a10b10",    "a9",
                                      "_x",        "Zoo",       "zoo"};
    std::sort(names.begin(), names.end(), FileManagerOrder);
    // Case is ignored and a run of digits counts as one number: "a10b2" and "a10b10" agree up to
    // the "b", then 2 comes before 10.
    EXPECT_EQ(names, (std::vector<std::string>{"_x", "a9", "a10b2", "a10b10", "apple.png", "b",
                                               "Beach.jpg", "IMG1.jpg", "img02.jpg", "img2.jpg",
                                               "img10.jpg", "Zoo", "zoo"}));
    // A strict order: no name comes before itself, and ties are broken by the bytes.
    for (const auto& n : names) EXPECT_FALSE(FileManagerOrder(n, n)) << n;
    // 02 and 2 are the same number, so the bytes must decide, and exactly one of the two
    // directions may be true.
    EXPECT_NE(FileManagerOrder("img02", "img2"), FileManagerOrder("img2", "img02"));
    // These digit runs do not fit a 64-bit integer and differ only in the last digit, so
    // converting them to a number would overflow or lose the difference.
    EXPECT_TRUE(FileManagerOrder("x99999999999999999999998", "x99999999999999999999999"));
}

// The list is constructed with the file system, so fs has to be declared before it.
class DirectoryListEntries : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* f :
             {"pictures/summer 2", "pictures/summer 10", "pictures/Autumn", "pictures/.hidden"})
            test::MakeFolder(temp / f);
        // A plain file among the folders, which the directory list must leave out, as it does the
        // hidden folder.
        test::WriteFile(temp / "pictures/a file.jpg", "x");
    }
    test::TempDir temp;
    SystemFileSystem fs;
    DirectoryList list{"lstDirectory", fs};
};

TEST_F(DirectoryListEntries, ShowTheChainDownToTheOpenFolderThenItsSubfolders) {
    const std::string open = temp / "pictures";
    list.SetPath(open);

    // The root is the path up to its first separator, with it: "/", or a drive ("C:\\").
    const std::string root = open.substr(0, open.find(test::kSeparator) + 1);
    std::vector<std::string> chain;
    // Collects each prefix of the path that ends at a separator or at the end: "/tmp/t/pictures"
    // gives "/tmp", "/tmp/t" and the whole. Starting at root.size() leaves out the root, and the
    // size is tested first so that open[s] is not read at the end.
    for (std::size_t s = root.size(); s <= open.size(); ++s)
        if (s == open.size() || open[s] == test::kSeparator)
            chain.push_back(open.substr(0, s));
    const auto& entries = list.Entries();
    // The root, the chain and three subfolders. It is an ASSERT because the lines below index by
    // these counts.
    ASSERT_EQ(entries.size(), 1 + chain.size() + 3);
    EXPECT_EQ(entries[0].path, root);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        EXPECT_EQ(entries[i + 1].path, chain[i]);
        EXPECT_EQ(entries[i + 1].depth, static_cast<int>(i + 1));
        EXPECT_TRUE(entries[i + 1].onChain);
    }
    // With the root at index 0, the last chain entry, the open folder, stands at chain.size().
    EXPECT_EQ(list.Highlighted(), static_cast<int>(chain.size()));
    const std::vector<std::string> subs = {"Autumn", "summer 2", "summer 10"};
    for (std::size_t i = 0; i < subs.size(); ++i) {
        const auto& e = entries[1 + chain.size() + i];
        EXPECT_EQ(e.name, subs[i]);
        EXPECT_EQ(e.path, open + test::kSeparator + subs[i]);
        EXPECT_EQ(e.depth, static_cast<int>(chain.size() + 1));
        EXPECT_FALSE(e.onChain);
    }
}

TEST_F(DirectoryListEntries, TheRootHasItselfAlone) {
    const std::string root = temp.Path().substr(0, temp.Path().find(test::kSeparator) + 1);
    list.SetPath(root);
    ASSERT_FALSE(list.Entries().empty());
    EXPECT_EQ(list.Entries()[0].path, root);
    EXPECT_EQ(list.Highlighted(), 0);
    // What the real root contains is unknown, so only relations are checked. The root already ends
    // in its separator, hence no second one in the path.
    for (std::size_t i = 1; i < list.Entries().size(); ++i) {
        EXPECT_EQ(list.Entries()[i].path, root + list.Entries()[i].name);
        EXPECT_EQ(list.Entries()[i].depth, 1);
    }
}

TEST_F(DirectoryListEntries, AClickHighlightsADoubleClickOpens) {
    list.SetPath(temp / "pictures");
    int changes = 0;
    list.onChange = [&] { ++changes; };
    // The three subfolders end the list and Autumn sorts first among them, so it is third from the
    // end.
    const int autumn = static_cast<int>(list.Entries().size()) - 3;

    list.UserHighlight(autumn);
    EXPECT_EQ(list.Path(), temp / "pictures");
    EXPECT_EQ(list.Highlighted(), autumn);
    EXPECT_EQ(changes, 0);

    list.UserOpen(autumn);
    EXPECT_EQ(list.Path(), temp / "pictures/Autumn");
    EXPECT_EQ(changes, 1);
    // Opening has rebuilt the entries, so the index is asked for again instead of reusing autumn.
    EXPECT_EQ(list.Entries()[static_cast<std::size_t>(list.Highlighted())].path, list.Path());
}

TEST_F(DirectoryListEntries, AFolderThatHasGoneIsToldAndTheListStays) {
    list.SetPath(temp / "pictures");
    const auto before = list.Entries().size();
    std::vector<int> failures;
    list.onFailure = [&](const RuntimeError& e) { failures.push_back(e.Number()); };
    const int summer10 = static_cast<int>(before) - 1;
    ASSERT_EQ(list.Entries().back().name, "summer 10");
    // Removed after the list has read it, so the entry is still there to be opened.
    std::filesystem::remove(temp / "pictures/summer 10");

    list.UserOpen(summer10);

    // One failure, number 76, which the window test below shows as "Path not found".
    EXPECT_EQ(failures, std::vector<int>{76});
    EXPECT_EQ(list.Path(), temp / "pictures");
    EXPECT_EQ(list.Entries().size(), before);
}

TEST(FileListOrder, ListsTheFilesAsAFileManagerSortsThem) {
    test::TempDir temp;
    // The capital in "Img1.jpg" and the 9 before 10 test the order; the hidden file and the folder
    // below must not be listed.
    for (const char* f : {"img10.jpg", "img9.jpg", "Img1.jpg", ".hidden.jpg"})
        test::WriteFile(temp / f, "x");
    test::MakeFolder(temp / "sub");
    SystemFileSystem fs;
    FileList files("lstFile", fs);

    files.SetPath(temp.Path());

    std::vector<std::string> names;
    for (int i = 0; i < files.ListCount(); ++i) names.push_back(files.List(i));
    EXPECT_EQ(names, (std::vector<std::string>{"Img1.jpg", "img9.jpg", "img10.jpg"}));
}

// Add takes the folder the directory list has open, never the one merely highlighted; a folder
// that cannot be opened is told with the unexpected-failure message.
TEST(BrowserInTheWindow, AddTakesTheOpenFolderAndAFailedOpenIsTold) {
    test::AppHarness h;
    test::MakeFolder(h.pictures + test::Native("/opened"));
    test::MakeFolder(h.pictures + test::Native("/highlighted"));
    FrmMain& frm = h.Start();
    // Searches the current entries at every call, since opening a folder shifts the indices. The
    // result is -1 when no entry has the name.
    const auto indexOf = [&](const std::string& name) {
        const auto& e = frm.lstDirectory.Entries();
        for (std::size_t i = 0; i < e.size(); ++i)
            if (e[i].name == name)
                return static_cast<int>(i);
        return -1;
    };

    frm.lstDirectory.UserOpen(indexOf("opened"));
    EXPECT_EQ(frm.lstFile.Path(), h.pictures + test::Native("/opened"));
    // Goes back up through the chain entry of the parent, so that the open folder and the
    // highlighted one differ when Add is clicked.
    frm.lstDirectory.UserOpen(indexOf("Pictures"));
    frm.lstDirectory.UserHighlight(indexOf("highlighted"));
    frm.CmdAdd.UserClick();
    EXPECT_EQ(h.Stored("WallpaperLocation", "Path 1"), h.pictures);

    std::filesystem::remove(h.pictures + test::Native("/highlighted"));
    frm.lstDirectory.UserOpen(indexOf("highlighted"));
    ASSERT_EQ(h.dialogs.ShownBoxes().size(), 1u);
    EXPECT_EQ(h.dialogs.ShownBoxes()[0].text, "76\r\nPath not found");
    EXPECT_EQ(h.dialogs.ShownBoxes()[0].title, "Scenara");
    EXPECT_EQ(frm.lstDirectory.Path(), h.pictures);
}

}  // namespace
}  // namespace scenara
