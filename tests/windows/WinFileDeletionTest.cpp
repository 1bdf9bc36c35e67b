/*
 * Deletes files, folders and links on a real Windows disk, inside a scratch folder that each test
 * makes for itself. A helper turns a thrown RuntimeError into its number, so an outcome reads as a
 * code, with 0 for success. The tests then look at the disk again where something must have gone
 * or stayed, since the code alone would not show that.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "WinTestFolder.h"
#include "platform/RuntimeError.h"
#include "platform/system/windows/Utf16.h"
#include "platform/system/windows/WinFileDeletion.h"

namespace scenara {
namespace {

using test::WinTestFolder;

int ErrorOf(const std::string& path) {
    try {
        WinFileDeletion().Kill(path);
    } catch (const RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

TEST(WinFileDeletion, RemovesTheFile) {
    const WinTestFolder dir;
    const std::string file = dir / "\u00e9t\u00e9 \u65e5.jpg";
    test::WriteFile(file, "x");
    EXPECT_EQ(ErrorOf(file), 0);
    EXPECT_FALSE(test::Exists(file));
}

TEST(WinFileDeletion, RefusesAFolderAndWhatIsNotThere) {
    const WinTestFolder dir;
    test::MakeFolder(dir / "folder");
    // The file inside makes the refusal checkable: a recursive delete would take it along.
    test::WriteFile(dir / "folder\\inside.jpg", "x");
    EXPECT_EQ(ErrorOf(dir / "folder"), err::PathFileAccess);
    EXPECT_TRUE(test::Exists(dir / "folder\\inside.jpg"));
    EXPECT_EQ(ErrorOf(dir / "missing.jpg"), err::FileNotFound);
    // A missing parent folder gives the same number as a missing file.
    EXPECT_EQ(ErrorOf(dir / "missing\\x.jpg"), err::FileNotFound);
    EXPECT_EQ(ErrorOf(""), err::FileNotFound);
}

TEST(WinFileDeletion, RemovesALinkAndNotItsTarget) {
    const WinTestFolder dir;
    test::WriteFile(dir / "target.jpg", "x");
    test::MakeFolder(dir / "folder");
    test::WriteFile(dir / "folder\\inside.jpg", "x");
    // Without this flag Windows demands an elevated process for making links; with it, Developer
    // Mode is enough.
    const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    ::CreateSymbolicLinkW(Wide(dir / "file link.jpg").c_str(), Wide(dir / "target.jpg").c_str(),
                          flags);
    ::CreateSymbolicLinkW(Wide(dir / "folder link").c_str(), Wide(dir / "folder").c_str(),
                          flags | SYMBOLIC_LINK_FLAG_DIRECTORY);
    // Wine 8 answers success and makes no link at all.
    if (!test::Exists(dir / "file link.jpg") || !test::Exists(dir / "folder link"))
        GTEST_SKIP() << "this system makes no symbolic links";
    EXPECT_EQ(ErrorOf(dir / "file link.jpg"), 0);
    EXPECT_EQ(ErrorOf(dir / "folder link"), 0);
    EXPECT_FALSE(test::Exists(dir / "file link.jpg"));
    EXPECT_FALSE(test::Exists(dir / "folder link"));
    // Had a deletion followed its link, the read would come back empty here.
    EXPECT_EQ(test::ReadFile(dir / "target.jpg"), "x");
    EXPECT_EQ(test::ReadFile(dir / "folder\\inside.jpg"), "x");
}

}  // namespace
}  // namespace scenara
