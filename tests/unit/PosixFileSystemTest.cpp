// Where the POSIX platform finds the user's folders and the settings database.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <ostream>
#include <string>

#include "platform/RuntimeError.h"
#include "platform/UserFolders.h"
#include "platform/system/posix/PosixFileSystem.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace scenara {
namespace {

// Checks the pictures folder, the folder listing and the settings path against real folders and
// environment variables. The default-folder table pairs a user-dirs.dirs text and the folders that
// exist with the result expected relative to home. The listing tests make files, links and a
// locked folder, then compare the flags reported or the number carried by the RuntimeError. The
// settings test makes no folders and compares path text only, so HOME may name a folder that does
// not exist.
struct DefaultFolderCase {
    const char* name;
    const char* userDirs;    // the user-dirs.dirs file, nullptr for none
    const char* folders[2];  // folders to create under home
    const char* expected;    // relative to home; "" for home itself
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the case
// type; without it a failing case is printed as raw bytes.
void PrintTo(const DefaultFolderCase& c, std::ostream* os) {
    *os << c.name;
}

class DefaultFolder : public testing::TestWithParam<DefaultFolderCase> {};

TEST_P(DefaultFolder, IsThePicturesFolderElseHome) {
    const DefaultFolderCase& c = GetParam();
    test::TempDir temp;
    const std::string home = temp / "home";
    test::MakeFolder(home + "/.config");
    test::ScopedEnv homeEnv("HOME", home.c_str());
    // Unset, so that a value from the environment running the tests cannot lead away from the
    // .config folder made above.
    test::ScopedEnv configEnv("XDG_CONFIG_HOME", nullptr);
    for (const char* f : c.folders)
        if (f)
            test::MakeFolder(home + "/" + f);
    if (c.userDirs) {
        std::string text = c.userDirs;
        // Each pass searches from the start again, so the loop ends only because the temporary
        // path does not itself contain "$TEMP". With a path of /tmp/x, "$TEMP/home/Fotos" becomes
        // "/tmp/x/home/Fotos"; "$HOME" is left for the tested code to expand.
        for (std::size_t at; (at = text.find("$TEMP")) != std::string::npos;)
            text.replace(at, 5, temp.Path());
        test::WriteFile(home + "/.config/user-dirs.dirs", text);
    }

    // The comparison is of exact text, so an empty expectation must give home without a trailing
    // slash.
    const std::string expected = *c.expected ? home + "/" + c.expected : home;
    EXPECT_EQ(PosixFileSystem().DefaultFolder(), expected);
}

// UserDirsUnderHome creates both Bilder and Pictures to show that the configured folder wins;
// UserDirsFolderMissing creates only Pictures to show the fallback. The case names become part of
// the test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultFolder,
    testing::Values(DefaultFolderCase{"Pictures", nullptr, {"Pictures", nullptr}, "Pictures"},
                    DefaultFolderCase{"NoPicturesFolder", nullptr, {nullptr, nullptr}, ""},
                    DefaultFolderCase{"UserDirsUnderHome",
                                      "# written by xdg-user-dirs-update\n"
                                      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                      "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
                                      {"Bilder", "Pictures"},
                                      "Bilder"},
                    DefaultFolderCase{"UserDirsAbsolute",
                                      "XDG_PICTURES_DIR=\"$TEMP/home/Fotos\"\n",
                                      {"Fotos", nullptr},
                                      "Fotos"},
                    DefaultFolderCase{"UserDirsFolderMissing",
                                      "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
                                      {"Pictures", nullptr},
                                      "Pictures"}),
    [](const auto& p) { return p.param.name; });

TEST(DefaultFolderConfig, ARelativeXdgConfigHomeIsIgnoredAsForTheSettingsDatabase) {
    test::TempDir temp;
    const std::string home = temp / "home";
    test::MakeFolder(home + "/.config");
    // There is no Pictures folder here, so the expected result can only come from reading the file
    // under .config.
    test::MakeFolder(home + "/Bilder");
    test::WriteFile(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    test::ScopedEnv homeEnv("HOME", home.c_str());
    test::ScopedEnv configEnv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(PosixFileSystem().DefaultFolder(), home + "/Bilder");
}

struct ListCase {
    const char* name;
    bool isDirectory;
    bool isRegularFile;
    bool hidden;
};

TEST(ListFolder, ReportsEachEntryFollowingLinks) {
    test::TempDir temp;
    const std::string dir = temp / "pictures";
    test::MakeFolder(dir + "/sub");
    test::MakeFolder(dir + "/.hidden-folder");
    test::WriteFile(dir + "/b.jpg", "b");
    test::WriteFile(dir + "/.hidden.jpg", "h");
    // Link targets are resolved from the folder that holds the link, so "sub" means dir/sub
    // whatever the working directory is. "nowhere" does not exist: that entry must still be
    // listed, with both type flags false.
    ASSERT_EQ(::symlink("sub", (dir + "/link-to-sub").c_str()), 0);
    ASSERT_EQ(::symlink("b.jpg", (dir + "/link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir + "/broken-link").c_str()), 0);
    // In byte order, as the sort below leaves the entries: ".hidden-folder" precedes ".hidden.jpg"
    // because '-' (0x2D) is below '.' (0x2E). The entries "." and ".." must not be reported.
    const ListCase expected[] = {
        {".hidden-folder", true, false, true}, {".hidden.jpg", false, true, true},
        {"b.jpg", false, true, false},         {"broken-link", false, false, false},
        {"link-to-file", false, true, false},  {"link-to-sub", true, false, false},
        {"sub", true, false, false},
    };

    auto entries = PosixFileSystem().ListFolder(dir);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    // Must stop the test on a mismatch, because the loop indexes the expected array by the number
    // of entries found.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].isDirectory, expected[i].isDirectory);
        EXPECT_EQ(entries[i].isRegularFile, expected[i].isRegularFile);
        EXPECT_EQ(entries[i].hidden, expected[i].hidden);
    }
}

TEST(ListFolder, FailsWithPathNotFoundForWhatIsNoFolder) {
    test::TempDir temp;
    test::WriteFile(temp / "file", "x");
    for (const std::string& path : {temp / "missing", temp / "file", std::string()}) {
        // EACCES is what opening a locked folder gives, and the next test expects 75 for that, so
        // a number taken from a stale errno would differ from 76.
        errno = EACCES;  // whatever an earlier call left behind plays no part
        try {
            PosixFileSystem().ListFolder(path);
            ADD_FAILURE() << "listed \"" << path << "\"";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.Number(), 76) << "\"" << path << "\"";
        }
    }
    EXPECT_FALSE(PosixFileSystem().IsFolder(temp / "file"));
    EXPECT_FALSE(PosixFileSystem().IsFolder(""));
    EXPECT_TRUE(PosixFileSystem().IsFolder(temp.Path()));
}

TEST(ListFolder, FailsWithPathFileAccessForAFolderItMayNotRead) {
    // Root may read a folder whatever its mode, so the chmod below would not make the listing fail
    // for it. The ASSERT inside leaves only the lambda, which must return void for that.
    test::AsUnprivileged([] {
        test::TempDir temp;
        const std::string dir = temp / "locked";
        test::MakeFolder(dir);
        ASSERT_EQ(::chmod(dir.c_str(), 0), 0);
        try {
            PosixFileSystem().ListFolder(dir);
            ADD_FAILURE() << "listed a folder without permissions";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.Number(), 75);
        }
    });
}

TEST(SettingsDatabasePath, FollowsXdgConfigHomeElseHome) {
    test::ScopedEnv home("HOME", "/home/someone");
    {
        test::ScopedEnv config("XDG_CONFIG_HOME", "/elsewhere/config");
        EXPECT_EQ(SettingsDatabasePath(), "/elsewhere/config/Scenara/settings.db");
    }
    // The cast gives the braced list a single element type; a bare nullptr beside string literals
    // would not compile. Empty and relative values must act as if the variable were unset.
    for (const char* config : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        test::ScopedEnv env("XDG_CONFIG_HOME", config);
        EXPECT_EQ(SettingsDatabasePath(), "/home/someone/.config/Scenara/settings.db")
            << (config ? config : "(unset)");
    }
}

}  // namespace
}  // namespace scenara
