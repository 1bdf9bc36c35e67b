/*
 * Checks where the settings database lives and that its contents outlast the storage object that
 * wrote them. One test points APPDATA at a scratch folder through a guard object; the others hand
 * Open a scratch path directly. The inner blocks destroy the first storage before the file is
 * opened again, so the second one has to read from disk.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "WinTestFolder.h"
#include "platform/UserFolders.h"
#include "platform/system/sqlite/SqliteSettingsStorage.h"
#include "platform/system/windows/Utf16.h"
#include "platform/system/windows/WinFileSystem.h"

namespace scenara {
namespace {

using test::WinTestFolder;

// Sets %APPDATA% for the test's length.
class AppDataAt {
  public:
    explicit AppDataAt(const std::string& folder) {
        if (const wchar_t* v = _wgetenv(L"APPDATA"))
            old_ = v;
        // Changes the C runtime's copy of the environment, the one _wgetenv reads;
        // SetEnvironmentVariableW would leave that copy as it was.
        _wputenv_s(L"APPDATA", Wide(folder).c_str());
    }
    // An empty value removes the variable, so one that was not set before is unset again.
    ~AppDataAt() { _wputenv_s(L"APPDATA", old_.c_str()); }

  private:
    std::wstring old_;
};

TEST(WinSettings, TheDatabaseIsUnderAppData) {
    EXPECT_EQ(SettingsDatabasePath(), Utf8(_wgetenv(L"APPDATA")) + "\\Scenara\\settings.db");
    const WinTestFolder dir;
    const AppDataAt appData(dir.Path());
    EXPECT_EQ(SettingsDatabasePath(), dir / "Scenara\\settings.db");
}

TEST(WinSettings, OpensMakesItsFolderAndKeepsWhatIsWritten) {
    const WinTestFolder dir;
    // The parent folder does not exist yet, so Open has to make it.
    const std::string path = dir / "Sc\u00e9nara \u65e5\\settings.db";
    {
        auto opened = SqliteSettingsStorage::Open(path);
        ASSERT_FALSE(opened.damaged) << opened.reason;
        opened.storage->Write("Scenara", "WallpaperLocation", "Path", "C:\\Bilder \u00e4");
    }
    EXPECT_TRUE(test::Exists(path));
    auto opened = SqliteSettingsStorage::Open(path);
    ASSERT_FALSE(opened.damaged) << opened.reason;
    EXPECT_EQ(opened.storage->Read("Scenara", "WallpaperLocation", "Path"),
              std::optional<std::string>("C:\\Bilder \u00e4"));
}

TEST(WinSettings, ADamagedFileIsKeptAsideAndANewOneTakesItsPlace) {
    const WinTestFolder dir;
    const std::string path = dir / "settings.db";
    // A SQLite file begins with a fixed header text, so a run of one letter cannot pass for a
    // database.
    const std::string junk(8192, 'J');
    test::WriteFile(path, junk);
    {
        auto opened = SqliteSettingsStorage::Open(path);
        EXPECT_TRUE(opened.damaged);
        // Only the start of the new name is fixed; the rest is left open.
        ASSERT_EQ(opened.keptAs.rfind(path + ".unreadable-", 0), 0u) << opened.keptAs;
        EXPECT_EQ(test::ReadFile(opened.keptAs), junk);
        opened.storage->Write("Scenara", "Once", "Once", "1");
    }
    auto reopened = SqliteSettingsStorage::Open(path);
    EXPECT_FALSE(reopened.damaged) << reopened.reason;
    EXPECT_EQ(reopened.storage->Read("Scenara", "Once", "Once"), std::optional<std::string>("1"));
}

}  // namespace
}  // namespace scenara
