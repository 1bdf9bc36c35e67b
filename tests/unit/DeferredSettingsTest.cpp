// The settings database that the program opens at its first use: nothing happens on disk before,
// the first call of any kind opens it and tells its outcome once, and every call then reaches
// the database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/SettingsStore.h"
#include "platform/system/sqlite/DeferredSettingsStorage.h"
#include "support/TempDir.h"

namespace scenara {
namespace {

struct Told {
    int times = 0;
    bool damaged = false;
};

DeferredSettingsStorage::Opened Counting(Told& told) {
    return [&told](const SqliteSettingsStorage::OpenOutcome& o) {
        ++told.times;
        told.damaged = o.damaged;
    };
}

TEST(DeferredSettingsStorage, OpensAtTheFirstCallAndTellsTheOutcomeOnce) {
    test::TempDir dir;
    const std::string path = dir / "config/Scenara/settings.db";
    Told told;
    DeferredSettingsStorage storage(path, Counting(told));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(storage.IsOpen());

    SettingsStore store(storage);
    EXPECT_EQ(store.GetSetting("Scenara", "Period", "Minutes", "10"), "10");
    EXPECT_TRUE(storage.IsOpen());
    EXPECT_TRUE(std::filesystem::exists(path));
    store.SaveSetting("Scenara", "WallpaperLocation", "Path 1", "/a");
    store.SaveSetting("Scenara", "WallpaperLocation", "NoOfPaths", "1");
    EXPECT_EQ(store.GetSettings("Scenara", "WallpaperLocation", {"NoOfPaths", "Path 1", "Path 2"},
                                "none"),
              (std::vector<std::string>{"1", "/a", "none"}));
    {
        SettingsBatch batch(storage);
        store.DeleteSetting("Scenara", "WallpaperLocation", "Path 1");
        batch.End();
    }
    EXPECT_EQ(store.GetSetting("Scenara", "WallpaperLocation", "Path 1", "gone"), "gone");
    EXPECT_EQ(told.times, 1);
    EXPECT_FALSE(told.damaged);

    // Another connection to the same file sees what was written.
    auto other = SqliteSettingsStorage::Open(path);
    EXPECT_EQ(
        SettingsStore(*other.storage).GetSetting("Scenara", "WallpaperLocation", "NoOfPaths", "0"),
        "1");
}

TEST(DeferredSettingsStorage, ADamagedFileIsToldAtTheFirstCallWhateverItIs) {
    test::TempDir dir;
    const std::string path = dir / "settings.db";
    for (const bool write : {false, true}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "no database at all";
        Told told;
        DeferredSettingsStorage storage(path, Counting(told));
        SettingsStore store(storage);
        if (write)
            store.SaveSetting("Scenara", "Once", "Once", "1");
        else
            EXPECT_EQ(store.GetSetting("Scenara", "Once", "Once", "0"), "0");
        EXPECT_EQ(told.times, 1);
        EXPECT_TRUE(told.damaged);
        // The new, empty store works.
        store.SaveSetting("Scenara", "Period", "Minutes", "12");
        EXPECT_EQ(store.GetSetting("Scenara", "Period", "Minutes", "10"), "12");
        EXPECT_EQ(told.times, 1);
    }
}

}  // namespace
}  // namespace scenara
