// The settings store's three operations, on the real database and on the in-memory storage that
// other tests use.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/SettingsStore.h"
#include "platform/RuntimeError.h"
#include "platform/frontend/headless/HeadlessShell.h"
#include "platform/system/sqlite/SqliteSettingsStorage.h"
#include "support/TempDir.h"

namespace scenara {
namespace {

// One call and what it must give: the text read, or the RuntimeError number (0 for none).
struct Step {
    // Kind decides which of the other fields count: Get passes value as the default and compares
    // result, Save passes value as the text, and Delete uses neither.
    enum Kind { Get, Save, Delete } kind;
    std::string app, section, key;
    std::string value;   // Get: the default passed; Save: the value stored
    std::string result;  // Get: the text returned
    // Zero means the call must return normally; any other number means it must throw a
    // RuntimeError carrying that number.
    int error = 0;
};

// The application comes last so that it can default, and is put back in its place when the Step is
// filled. The error is fixed at 0, so a read that fails with any other number fails the test.
Step Get(std::string section, std::string key, std::string def, std::string result,
         std::string app = "Scenara") {
    return {Step::Get,
            std::move(app),
            std::move(section),
            std::move(key),
            std::move(def),
            std::move(result),
            0};
}
// The result stays empty because a Save has nothing to compare; a later Get step shows whether the
// text arrived.
Step Save(std::string section, std::string key, std::string value, std::string app = "Scenara") {
    return {Step::Save, std::move(app), std::move(section), std::move(key), std::move(value), "",
            0};
}
// The error stands before the application, so a row that names another application must give the
// error too, as in Delete("Period", "Minutes", 5, "Other").
Step Delete(std::string section, std::string key, int error = 0, std::string app = "Scenara") {
    return {Step::Delete, std::move(app), std::move(section), std::move(key), "", "", error};
}

// The steps of one case run in order on one new store, so each step sees what the earlier ones
// left. The name becomes part of the test's name and must be unique, with only letters, digits and
// underscores.
struct StoreCase {
    const char* name;
    std::vector<Step> steps;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StoreCase. It keeps failure messages down to the case's name.
void PrintTo(const StoreCase& c, std::ostream* os) {
    *os << c.name;
}

// A default that differs from the saved text shows which of the two came back: after 10 and then
// 25 are saved, a Get with default "x" must give "25". Neighbouring names guard against loose
// matching: deleting "Path 3" by prefix would take "Path 30" with it, and the Get that expects
// "/thirty" would fail.
const StoreCase kCases[] = {
    {"AbsentKeysGiveTheirDefaults",
     {Get("WallpaperLocation", "NoOfPaths", "0", "0"),
      Get("WallpaperLocation", "NoOfPaths", "1", "1"),
      Get("WallpaperLocation", "Path", "C:\\Windows\\temp", "C:\\Windows\\temp"),
      Get("Period", "Minutes", "10", "10"), Get("Once", "Once", "0", "0"),
      Get("Edit", "Editor", "None", "None")}},
    {"EmptyTextIsPresent",
     {Save("Edit", "Editor", ""), Get("Edit", "Editor", "None", ""), Delete("Edit", "Editor"),
      Get("Edit", "Editor", "None", "None")}},
    {"SavingReplaces",
     {Save("Period", "Minutes", "10"), Save("Period", "Minutes", "25"),
      Get("Period", "Minutes", "x", "25")}},
    {"PathAndPath1AreDistinct",
     {Save("WallpaperLocation", "Path", "/browse"), Get("WallpaperLocation", "Path 1", "d", "d"),
      Save("WallpaperLocation", "Path 1", "/one"), Get("WallpaperLocation", "Path", "d", "/browse"),
      Get("WallpaperLocation", "Path 1", "d", "/one"), Delete("WallpaperLocation", "Path 1"),
      Get("WallpaperLocation", "Path", "d", "/browse"),
      Get("WallpaperLocation", "Path 1", "d", "d")}},
    {"DeletingPath3LeavesItsNeighbours",
     {Save("WallpaperLocation", "Path 3", "/three"),
      Save("WallpaperLocation", "Path 30", "/thirty"), Save("WallpaperLocation", "Path 4", "/four"),
      Save("WallpaperLocation", "Path", "/browse"), Delete("WallpaperLocation", "Path 3"),
      Get("WallpaperLocation", "Path 3", "d", "d"),
      Get("WallpaperLocation", "Path 30", "d", "/thirty"),
      Get("WallpaperLocation", "Path 4", "d", "/four"),
      Get("WallpaperLocation", "Path", "d", "/browse"),
      // A second time: number 5, and nothing changes.
      Delete("WallpaperLocation", "Path 3", 5), Get("WallpaperLocation", "Path 3", "d", "d"),
      Get("WallpaperLocation", "Path 30", "d", "/thirty"),
      Get("WallpaperLocation", "Path 4", "d", "/four"),
      Get("WallpaperLocation", "Path", "d", "/browse")}},
    {"Path0IsNeverThere", {Delete("WallpaperLocation", "Path 0", 5)}},
    {"AbsentSectionOrApplication",
     {Save("Period", "Minutes", "15"), Get("Period", "Minutes", "d", "d", "Other"),
      Get("Nowhere", "Minutes", "d", "d"), Delete("Nowhere", "Minutes", 5),
      Delete("Period", "Minutes", 5, "Other"), Get("Period", "Minutes", "d", "15")}},
    {"DeleteRemovesOnlyThatKey",
     {Save("Period", "Minutes", "15"), Save("Once", "Once", "1"),
      Save("Period", "Minutes", "16", "Other"), Delete("Period", "Minutes"),
      Get("Period", "Minutes", "d", "d"), Get("Once", "Once", "d", "1"),
      Get("Period", "Minutes", "d", "16", "Other")}},
    {"NamesAreUsedExactlyAsSpelt",
     {Save("WallpaperLocation", "Path", "/browse"), Get("WallpaperLocation", "path", "d", "d"),
      Get("wallpaperlocation", "Path", "d", "d"), Get("WallpaperLocation", "Path ", "d", "d"),
      Get("WallpaperLocation", "Path", "d", "d", "scenara")}},
    {"ASavedSectionDoesNotMakeOtherKeysPresent",
     {Save("Edit", "Editor", "gimp"), Get("Edit", "Other", "None", "None")}},
};

using StorageFactory = std::function<std::unique_ptr<SettingsStorage>(const std::string& dir)>;

// A way to make the storage under test. Every case runs against each entry, so the in-memory
// storage is held to the same answers as the database.
struct Backend {
    const char* name;
    // Called once in each test, and the caller owns the result, so no case starts with the
    // settings of another.
    StorageFactory make;
};
void PrintTo(const Backend& c, std::ostream* os) {
    *os << c.name;
}

class StoreEdgeCases : public testing::TestWithParam<std::tuple<Backend, StoreCase>> {};

// Runs the steps of one case against one backend. A call that returns is checked inside the try
// block and a call that throws in the handler, so each step has its error number compared on
// either way out.
TEST_P(StoreEdgeCases, EachCallGivesWhatItShould) {
    const auto& [backend, c] = GetParam();
    // Declared before the storage, so it is destroyed after it: the database object goes before
    // the directory object that its file lies under.
    test::TempDir dir;
    const std::unique_ptr<SettingsStorage> storage = backend.make(dir.Path());
    SettingsStore store(*storage);

    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        // Adds the step, counted from 1, to any failure inside this pass of the loop. All steps
        // share the same assertions, so the source line alone would not tell which one failed.
        SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + s.app + "/" + s.section + "/" +
                     s.key);
        // The try block is inside the loop so that an expected failure ends only its own step. The
        // steps after a failed Delete can then check that nothing else changed.
        try {
            switch (s.kind) {
                case Step::Get:
                    EXPECT_EQ(store.GetSetting(s.app, s.section, s.key, s.value), s.result);
                    break;
                case Step::Save:
                    store.SaveSetting(s.app, s.section, s.key, s.value);
                    break;
                case Step::Delete:
                    store.DeleteSetting(s.app, s.section, s.key);
                    break;
            }
            // Reached only when the call returned, so a step that expects number 5 and gets no
            // error fails here.
            EXPECT_EQ(s.error, 0) << "did not fail";
        } catch (const RuntimeError& e) {
            // This also catches errors nobody expected: the step's number is then 0, the
            // comparison fails, and the description is printed.
            EXPECT_EQ(e.Number(), s.error) << e.Description();
            if (e.Number() == 5) {
                EXPECT_EQ(e.Description(), "Invalid procedure call or argument");
            }
        }
    }
}

const Backend kBackends[] = {
    {"Database",
     [](const std::string& dir) -> std::unique_ptr<SettingsStorage> {
         auto opened = SqliteSettingsStorage::Open(test::Native(dir + "/Scenara/settings.db"));
         // This is EXPECT and not ASSERT because the lambda returns a value, and GoogleTest's
         // fatal assertions work only in functions that return void.
         EXPECT_FALSE(opened.damaged) << opened.reason;
         // The move has to be written out: the storage is a member of a local object, which a
         // return statement does not move by itself, and a unique_ptr cannot be copied.
         return std::move(opened.storage);
     }},
    {"Memory",
     [](const std::string&) -> std::unique_ptr<SettingsStorage> {
         return std::make_unique<MemorySettingsStorage>();
     }},
};

// Combine pairs the 2 backends with the 10 cases, which gives 20 tests.
INSTANTIATE_TEST_SUITE_P(Store, StoreEdgeCases,
                         testing::Combine(testing::ValuesIn(kBackends), testing::ValuesIn(kCases)),
                         [](const auto& p) {
                             // Gives names such as Database_SavingReplaces. The first part is made
                             // a std::string because two character pointers cannot be joined with
                             // +.
                             return std::string(std::get<0>(p.param).name) + "_" +
                                    std::get<1>(p.param).name;
                         });

// Keys read together give what each read alone gives: a missing key its default, a key asked
// for twice its value twice, nothing from another section, application or spelling.
class StoreReadTogether : public testing::TestWithParam<Backend> {};

TEST_P(StoreReadTogether, GivesWhatEachReadAloneGives) {
    test::TempDir dir;
    const std::unique_ptr<SettingsStorage> storage = GetParam().make(dir.Path());
    SettingsStore store(*storage);
    store.SaveSetting("Scenara", "WallpaperLocation", "Path 1", "/a");
    // The length 4 is needed to keep the zero character and the "d" after it; without it the
    // string would end at "/c". A storage that treats values as C strings would lose the rest.
    store.SaveSetting("Scenara", "WallpaperLocation", "Path 3", std::string("/c\0d", 4));
    store.SaveSetting("Scenara", "WallpaperLocation", "Path 4", "");
    // This save and the next two store near misses for "Path 2", each differing in one part of the
    // name. The key itself is never saved, so reading it must give the default.
    store.SaveSetting("Scenara", "Other", "Path 2", "/other section");
    store.SaveSetting("scenara", "WallpaperLocation", "Path 2", "/other application");
    store.SaveSetting("Scenara", "WallpaperLocation", "path 2", "/other spelling");

    // "Path 1" is asked for twice, "Path 4" holds empty text and "Path 5" is stored nowhere, so
    // the result must have six entries, in this order.
    const std::vector<std::string> keys{"Path 1", "Path 2", "Path 3", "Path 1", "Path 4", "Path 5"};
    const std::vector<std::string> together =
        store.GetSettings("Scenara", "WallpaperLocation", keys, "default");
    std::vector<std::string> alone;
    for (const std::string& key : keys)
        alone.push_back(store.GetSetting("Scenara", "WallpaperLocation", key, "default"));
    EXPECT_EQ(together, alone);
    // The comparison with single reads would still pass if both ways were wrong alike, so the
    // texts are also given outright. The empty text of "Path 4" must not turn into the default.
    EXPECT_EQ(together, (std::vector<std::string>{"/a", "default", std::string("/c\0d", 4), "/a",
                                                  "", "default"}));
    EXPECT_TRUE(store.GetSettings("Scenara", "WallpaperLocation", {}, "default").empty());

    // Thousands of keys, so that many share the first place they would take: each still gets
    // its own value, or its default.
    std::vector<std::string> many;
    {
        SettingsBatch batch(*storage);
        for (int n = 1; n <= 3000; ++n) {
            many.push_back("Path " + std::to_string(n));
            // Every third key is left out: 1 stores "7", 2 stores "14", 3 stores nothing. That
            // makes 2000 saved keys and 1000 absent ones.
            if (n % 3 != 0)
                store.SaveSetting("Scenara", "Many", many.back(), std::to_string(7 * n));
        }
        batch.End();
    }
    // Puts a repeated key far from its first place. Entries from index 100 on move up by one,
    // while those before it keep their places.
    many.insert(many.begin() + 100, "Path 2000");
    const std::vector<std::string> read = store.GetSettings("Scenara", "Many", many, "none");
    // Fatal, because the loop below indexes both lists with the same i.
    ASSERT_EQ(read.size(), many.size());
    for (std::size_t i = 0; i < many.size(); ++i)
        EXPECT_EQ(read[i], store.GetSetting("Scenara", "Many", many[i], "none")) << many[i];
    // Index 100 is the inserted "Path 2000", and 7 * 2000 = 14000.
    EXPECT_EQ(read[100], "14000");
    // Index 2 is "Path 3", whose number divides by 3, so it was never saved.
    EXPECT_EQ(read[2], "none");
}

INSTANTIATE_TEST_SUITE_P(Store, StoreReadTogether, testing::ValuesIn(kBackends),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SettingsDatabase, KeepsTheSettingsTableInWalModeAndOutlivesTheConnection) {
    test::TempDir dir;
    const std::string path = dir / "config/Scenara/settings.db";
    {
        // The block ends the life of the storage, and its connection with it, before the file is
        // looked at from outside.
        auto opened = SqliteSettingsStorage::Open(path);
        ASSERT_FALSE(opened.damaged) << opened.reason;
        SettingsStore(*opened.storage).SaveSetting("Scenara", "Period", "Minutes", "12");
    }

    sqlite3* db = nullptr;
    // A separate read-only connection looks at the file itself, so the check neither goes through
    // the storage class nor changes what was stored.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Gives the first column of the first row, or "(none)" when the statement does not compile or
    // finds no row, so a missing table shows up as a failed comparison.
    const auto one = [db](const char* sql) {
        sqlite3_stmt* s = nullptr;
        std::string out = "(none)";
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        // The text was copied into out before this, since finalizing makes SQLite's pointer
        // invalid. A statement left open would keep sqlite3_close from closing the connection.
        sqlite3_finalize(s);
        return out;
    };
    // WAL mode is recorded in the database file, which is why another connection can see it.
    EXPECT_EQ(one("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(one("SELECT value FROM settings WHERE app='Scenara' AND section='Period' AND "
                  "key='Minutes'"),
              "12");
    sqlite3_close(db);

    auto reopened = SqliteSettingsStorage::Open(path);
    ASSERT_FALSE(reopened.damaged);
    // The default "10" differs from the saved "12", so a lost value cannot pass unnoticed.
    EXPECT_EQ(SettingsStore(*reopened.storage).GetSetting("Scenara", "Period", "Minutes", "10"),
              "12");
}

}  // namespace
}  // namespace scenara
