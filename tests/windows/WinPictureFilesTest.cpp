/*
 * Saves a small picture as a bitmap on a Windows disk and loads it back, and checks that a save
 * which cannot finish leaves the earlier file alone. Helpers turn a thrown RuntimeError into its
 * number, with 0 for success, and list a folder's names so that a stray temporary file shows up.
 * The other tests cover the substitute path under the local application data, which depends on an
 * environment variable, and the errors of loading what is no picture.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "WinTestFolder.h"
#include "platform/RuntimeError.h"
#include "platform/picture/BitmapSaver.h"
#include "platform/picture/Codecs.h"
#include "platform/picture/PictureFile.h"
#include "platform/system/windows/Utf16.h"

namespace scenara {
namespace {

using test::WinTestFolder;

// The four pixels differ, so rows or columns swapped on one side of the round trip would show.
// Each top byte is 0xFF because the file keeps three bytes a pixel and could not bring back
// another value. Two pixels make a row of six bytes, which puts the padding to a multiple of four
// to use.
Picture TwoByTwo() {
    Picture p;
    p.width = 2;
    p.height = 2;
    p.pixels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    return p;
}

int SaveError(const std::string& path) {
    try {
        picture::BitmapSaver().SavePicture(TwoByTwo(), path);
    } catch (const RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

int LoadError(const std::string& path) {
    try {
        picture::PictureFileLoader(picture::LinkedCodecs()).LoadPicture(path);
    } catch (const RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

// The names in the folder, hidden ones too, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    // The path is built from UTF-16, since a narrow string is not sure to be read as UTF-8 on
    // Windows.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(Wide(folder))))
        names.push_back(Utf8(e.path().filename().wstring()));
    // The iterator promises no order. This sort goes by character code, so capitals come before
    // small letters.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WinBitmapSaver, ReplacesTheBitmapAndReadsBackThroughTheMapping) {
    const WinTestFolder dir;
    const std::string target = dir / "Scenara.bmp";
    test::WriteFile(target, "the earlier bitmap");
    ASSERT_EQ(SaveError(target), 0);
    const std::string saved = test::ReadFile(target);
    // The headers take 14 + 40 = 54 bytes and the rows 2 * 8 = 16, so the file has 70.
    ASSERT_EQ(saved.size(), 54u + 2 * 8) << "two rows of six bytes padded to eight";
    EXPECT_EQ(saved.substr(0, 2), "BM");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Scenara.bmp"});
    // A rename carries attributes along, so a hidden temporary file would leave a hidden bitmap. A
    // failed lookup returns all bits set and fails this check too.
    EXPECT_FALSE(::GetFileAttributesW(Wide(target).c_str()) & FILE_ATTRIBUTE_HIDDEN);

    const Picture loaded = picture::PictureFileLoader(picture::LinkedCodecs()).LoadPicture(target);
    EXPECT_EQ(loaded.width, 2);
    EXPECT_EQ(loaded.height, 2);
    EXPECT_EQ(loaded.pixels, TwoByTwo().pixels);
}

TEST(WinBitmapSaver, AFailedSaveKeepsTheEarlierFileAndLeavesNoTemporaryFile) {
    const WinTestFolder dir;
    const std::string target = dir / "Scenara.bmp";
    test::WriteFile(target, "the earlier bitmap");
    {
        // Another program reads the bitmap and lets no one replace it meanwhile.
        const HANDLE reader = ::CreateFileW(Wide(target).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        // The reader's handle must stay open across this call: its share mode leaves out deletion,
        // which is what blocks the replacement.
        EXPECT_EQ(SaveError(target), err::PathFileAccess);
        ::CloseHandle(reader);
    }
    EXPECT_EQ(test::ReadFile(target), "the earlier bitmap");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Scenara.bmp"});

    test::MakeFolder(dir / "folder.bmp");
    // The target is a folder, then lies in a missing folder, then has no file name at all; all
    // three give one number.
    EXPECT_EQ(SaveError(dir / "folder.bmp"), err::PathFileAccess);
    EXPECT_EQ(SaveError(dir / "missing\\Scenara.bmp"), err::PathFileAccess);
    EXPECT_EQ(SaveError(dir.Path() + "\\"), err::PathFileAccess);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"Scenara.bmp", "folder.bmp"}));
}

TEST(WinBitmapSaver, StandsInForAFolderInTheUsersLocalAppData) {
    // One name per folder, in %LOCALAPPDATA%\\Scenara, which is made when missing; here a
    // %LOCALAPPDATA% of the test's own.
    const WinTestFolder dir;
    const std::string local = dir / "Local";
    test::MakeFolder(local);
    wchar_t before[MAX_PATH] = {};
    // The result is 0 when the variable was not set; passing nullptr later then removes it again.
    const DWORD had = ::GetEnvironmentVariableW(L"LOCALAPPDATA", before, MAX_PATH);
    ::SetEnvironmentVariableW(L"LOCALAPPDATA", Wide(local).c_str());
    const std::string cache = local + "\\Scenara";
    picture::BitmapSaver saver;
    // These calls must run while the variable points into the scratch folder. It is put back
    // before the first check, because a failing ASSERT leaves the test at once.
    const std::string first = saver.StandInPath("D:\\Fotos \u00e4\\Scenara.bmp");
    const std::string second = saver.StandInPath("D:\\Fotos \u00e4\\Scenara.bmp");
    // Only the drive letter differs, so the readable part of the name is the same and the hash has
    // to tell the two folders apart.
    const std::string other = saver.StandInPath("E:\\Fotos \u00e4\\Scenara.bmp");
    ::SetEnvironmentVariableW(L"LOCALAPPDATA", had ? before : nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(Wide(cache))));
    ASSERT_EQ(first.substr(0, cache.size() + 1), cache + "\\");
    const std::string name = first.substr(cache.size() + 1);
    // The folder's last part made tame (the blank and both bytes of the umlaut), and a hash.
    EXPECT_EQ(name.substr(0, 9), "Fotos___-") << name;
    // The readable part with its dash has 9 characters, the hash 16 and the extension 4, which
    // makes 29.
    EXPECT_EQ(name.size(), 9u + 16 + 4) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".bmp");
    EXPECT_EQ(second, first);
    EXPECT_NE(other, first);
    // Written there like any bitmap, replaced by the next.
    ASSERT_EQ(SaveError(first), 0);
    ASSERT_EQ(SaveError(first), 0);
    EXPECT_EQ(Names(cache), std::vector<std::string>{name});
}

TEST(WinPictureFile, EmptyMissingAndFolderFailAsOnPosix) {
    const WinTestFolder dir;
    test::WriteFile(dir / "empty.bmp", "");
    test::WriteFile(dir / "text.bmp", "not a picture");
    test::MakeFolder(dir / "folder.bmp");
    // Content that cannot be decoded is a picture error, while a path that cannot be read is a
    // file error. A missing parent folder counts as a missing file here, unlike in saving, where
    // it gives PathFileAccess.
    EXPECT_EQ(LoadError(dir / "empty.bmp"), err::InvalidPicture);
    EXPECT_EQ(LoadError(dir / "text.bmp"), err::InvalidPicture);
    EXPECT_EQ(LoadError(dir / "missing.bmp"), err::FileNotFound);
    EXPECT_EQ(LoadError(dir / "missing\\x.bmp"), err::FileNotFound);
    EXPECT_EQ(LoadError(dir / "folder.bmp"), err::PathFileAccess);
    // An empty path is no error: it loads as an empty picture.
    EXPECT_TRUE(picture::PictureFileLoader(picture::LinkedCodecs()).LoadPicture("").Empty());
}

}  // namespace
}  // namespace scenara
