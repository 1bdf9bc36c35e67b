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
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(Wide(folder))))
        names.push_back(Utf8(e.path().filename().wstring()));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WinBitmapSaver, ReplacesTheBitmapAndReadsBackThroughTheMapping) {
    const WinTestFolder dir;
    const std::string target = dir / "Scenara.bmp";
    test::WriteFile(target, "the earlier bitmap");
    ASSERT_EQ(SaveError(target), 0);
    const std::string saved = test::ReadFile(target);
    ASSERT_EQ(saved.size(), 54u + 2 * 8) << "two rows of six bytes padded to eight";
    EXPECT_EQ(saved.substr(0, 2), "BM");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Scenara.bmp"});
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
        EXPECT_EQ(SaveError(target), err::PathFileAccess);
        ::CloseHandle(reader);
    }
    EXPECT_EQ(test::ReadFile(target), "the earlier bitmap");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Scenara.bmp"});

    test::MakeFolder(dir / "folder.bmp");
    EXPECT_EQ(SaveError(dir / "folder.bmp"), err::PathFileAccess);
    EXPECT_EQ(SaveError(dir / "missing\\Scenara.bmp"), err::PathFileAccess);
    EXPECT_EQ(SaveError(dir.Path() + "\\"), err::PathFileAccess);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"Scenara.bmp", "folder.bmp"}));
}

TEST(WinPictureFile, EmptyMissingAndFolderFailAsOnPosix) {
    const WinTestFolder dir;
    test::WriteFile(dir / "empty.bmp", "");
    test::WriteFile(dir / "text.bmp", "not a picture");
    test::MakeFolder(dir / "folder.bmp");
    EXPECT_EQ(LoadError(dir / "empty.bmp"), err::InvalidPicture);
    EXPECT_EQ(LoadError(dir / "text.bmp"), err::InvalidPicture);
    EXPECT_EQ(LoadError(dir / "missing.bmp"), err::FileNotFound);
    EXPECT_EQ(LoadError(dir / "missing\\x.bmp"), err::FileNotFound);
    EXPECT_EQ(LoadError(dir / "folder.bmp"), err::PathFileAccess);
    EXPECT_TRUE(picture::PictureFileLoader(picture::LinkedCodecs()).LoadPicture("").Empty());
}

}  // namespace
}  // namespace scenara
