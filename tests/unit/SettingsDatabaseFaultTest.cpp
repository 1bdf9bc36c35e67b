// The settings database under real faults: another process on the same file, a writer killed in
// the middle, values of any bytes, and files that are no readable database.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <sqlite3.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/SettingsStore.h"
#include "platform/RuntimeError.h"
#include "platform/system/sqlite/SqliteSettingsStorage.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace scenara {
namespace {

using test::ChildProcess;

// Hands over the storage alone and drops the rest of the result, such as `readOnly` and `keptAs`.
// The damage check is an EXPECT because a gtest ASSERT returns without a value and so cannot stand
// in a function that gives one; after a failure the test goes on with whatever storage came back.
std::unique_ptr<SqliteSettingsStorage> OpenClean(const std::string& path) {
    auto opened = SqliteSettingsStorage::Open(path);
    EXPECT_FALSE(opened.damaged) << opened.reason;
    // The storage is a member of a local, not a local itself, so without the move the return would
    // try to copy it.
    return std::move(opened.storage);
}

// One command out, one line back, so a command must hold no line feed of its own; tabs part its
// fields. If the child has no more output, the text "(no answer)" matches no expected reply and
// the comparison fails with something readable.
std::string Ask(ChildProcess& other, const std::string& command) {
    other.WriteLine(command);
    return other.ReadLine().value_or("(no answer)");
}

TEST(SettingsDatabaseProcesses, ASecondProcessSeesEachWriteAtOnce) {
    test::TempDir dir;
    const std::string path = dir / "Scenara/settings.db";
    const auto storage = OpenClean(path);
    SettingsStore store(*storage);
    ChildProcess other({SCENARA_SETTINGS_CLIENT, path, "serve"});

    // Both connections are open and have read before either writes.
    ASSERT_EQ(Ask(other, "get\tPeriod\tMinutes"), "absent");
    // The last argument is what comes back when nothing is stored, so "10" here means absent. This
    // connection has now read the key once, and a value it held on to would show up below, where
    // "30" is expected.
    EXPECT_EQ(store.GetSetting("Scenara", "Period", "Minutes", "10"), "10");

    // From here the two sides take turns. Each write has returned, or been answered with "ok",
    // before the other side reads, so no waiting or retrying is needed for the new value to be
    // due.
    store.SaveSetting("Scenara", "Period", "Minutes", "25");
    EXPECT_EQ(Ask(other, "get\tPeriod\tMinutes"), "value 25");

    ASSERT_EQ(Ask(other, "set\tPeriod\tMinutes\t30"), "ok");
    EXPECT_EQ(store.GetSetting("Scenara", "Period", "Minutes", "10"), "30");

    ASSERT_EQ(Ask(other, "set\tWallpaperLocation\tPath 1\t/pictures"), "ok");
    EXPECT_EQ(store.GetSetting("Scenara", "WallpaperLocation", "Path 1", "d"), "/pictures");

    store.DeleteSetting("Scenara", "WallpaperLocation", "Path 1");
    EXPECT_EQ(Ask(other, "get\tWallpaperLocation\tPath 1"), "absent");
    // Removing what is already gone answers "absent", while a removal that took a value away
    // answers "removed".
    EXPECT_EQ(Ask(other, "remove\tWallpaperLocation\tPath 1"), "absent");

    ASSERT_EQ(Ask(other, "remove\tPeriod\tMinutes"), "removed");
    EXPECT_EQ(store.GetSetting("Scenara", "Period", "Minutes", "10"), "10");
    // The value was removed by the other process, so the throw shows that deleting looks at the
    // file's present state and reports a missing key.
    EXPECT_THROW(store.DeleteSetting("Scenara", "Period", "Minutes"), RuntimeError);

    // The end of its input is what tells the serving child to finish, so this comes before the
    // wait.
    other.CloseInput();
    const int status = other.Wait();
    EXPECT_TRUE(test::ExitedWith(status, 0)) << status;
}

// Each side writes 200 keys of the same names but in its own section, "Copy" here and "Hammer" in
// the child, so neither can cover up a write the other lost.
TEST(SettingsDatabaseProcesses, TwoCopiesWritingAtTheSameTimeLoseNothing) {
    test::TempDir dir;
    const std::string path = dir / "Scenara/settings.db";
    const auto storage = OpenClean(path);
    SettingsStore store(*storage);
    constexpr int kWrites = 200;

    ChildProcess other({SCENARA_SETTINGS_CLIENT, path, "hammer", std::to_string(kWrites)});
    ASSERT_EQ(other.ReadLine(), "1");  // it is writing now
    for (int i = 1; i <= kWrites; ++i)
        store.SaveSetting("Scenara", "Copy", "Key " + std::to_string(i), std::to_string(i));
    // Reads the child's progress lines to the end of its output before waiting, so that it cannot
    // stall on lines nobody takes.
    while (other.ReadLine()) {
    }
    const int status = other.Wait();
    ASSERT_TRUE(test::ExitedWith(status, 0)) << status;

    for (int i = 1; i <= kWrites; ++i) {
        const std::string n = std::to_string(i);
        // The default "lost" equals none of the stored texts, so a missing row fails the
        // comparison. For i = 7 the two sections must give "7" and "Value 7".
        EXPECT_EQ(store.GetSetting("Scenara", "Copy", "Key " + n, "lost"), n);
        EXPECT_EQ(store.GetSetting("Scenara", "Hammer", "Key " + n, "lost"), "Value " + n);
    }
}

// The child prints a write's number once that write has returned, so the last number read is a
// lower bound on what the file must hold after the kill.
TEST(SettingsDatabaseProcesses, AWriterKilledMidwayLosesNoWriteThatReturned) {
    test::TempDir dir;
    const std::string path = dir / "Scenara/settings.db";
    constexpr long kWrites = 10000;
    // Half of the writes, 5000, are still to come when the kill is sent, which leaves it ample
    // room to land while the child is writing.
    constexpr long kKillAfter = kWrites / 2;

    ChildProcess writer({SCENARA_SETTINGS_CLIENT, path, "hammer", std::to_string(kWrites)});
    long returned = 0;
    while (returned < kKillAfter) {
        const auto line = writer.ReadLine();
        ASSERT_TRUE(line.has_value()) << "the writer ended after " << returned << " writes";
        // The numbers must run 1, 2, 3 without a gap, as the check after the kill takes each
        // number up to the last as written.
        ASSERT_EQ(std::stol(*line), returned + 1);
        returned = std::stol(*line);
    }
    // This ends the process, not the machine: what the child had handed to the operating system
    // stays. The test speaks of a dying program, not of a loss of power.
    writer.Kill();
    // What it reported before it died: each of those calls had returned.
    while (const auto line = writer.ReadLine()) {
        ASSERT_EQ(std::stol(*line), returned + 1);
        returned = std::stol(*line);
    }
    const int status = writer.Wait();
    ASSERT_TRUE(test::Killed(status)) << status;
    // With all writes done there would be no call cut off in the middle, and the checks below
    // would pass without having tested a kill.
    ASSERT_LT(returned, kWrites) << "the writer finished before it was killed";

    // First opening after the kill, so SQLite has to cope here with whatever the dead writer left
    // behind; that must not count as damage.
    auto opened = SqliteSettingsStorage::Open(path);
    ASSERT_FALSE(opened.damaged) << opened.reason;
    SettingsStore store(*opened.storage);
    for (long i = 1; i <= returned; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_EQ(store.GetSetting("Scenara", "Hammer", "Key " + n, "lost"), "Value " + n)
            << "write " << i << " of " << returned;
    }
    // The call it was in when killed may or may not have taken effect; nothing after it did.
    const std::string inFlight = std::to_string(returned + 1);
    // With 5003 as the last number read, keys 1 to 5003 must be there, 5004 may be there but then
    // with its whole value, and 5005 must be absent.
    const std::string v = store.GetSetting("Scenara", "Hammer", "Key " + inFlight, "absent");
    EXPECT_TRUE(v == "absent" || v == "Value " + inFlight) << v;
    EXPECT_EQ(
        store.GetSetting("Scenara", "Hammer", "Key " + std::to_string(returned + 2), "absent"),
        "absent");
    // And it goes on working.
    store.SaveSetting("Scenara", "Hammer", "After", "yes");
    EXPECT_EQ(store.GetSetting("Scenara", "Hammer", "After", ""), "yes");
}

// A batch is one change: killed before its end it leaves nothing, and no other process sees a
// part of it meanwhile.
TEST(SettingsDatabaseProcesses, ABatchKilledBeforeItsEndLeavesNothing) {
    test::TempDir dir;
    const std::string path = dir / "Scenara/settings.db";
    constexpr long kWrites = 4000;

    ChildProcess writer(
        {SCENARA_SETTINGS_CLIENT, path, "hammer", std::to_string(kWrites), "batch"});
    // After these 2000 lines the child has made half of its writes inside the batch and has not
    // yet ended it.
    for (long i = 1; i <= kWrites / 2; ++i) {
        const auto line = writer.ReadLine();
        ASSERT_TRUE(line.has_value()) << "the writer ended after " << i - 1 << " writes";
    }
    {
        auto reader = SqliteSettingsStorage::Open(path);
        // The child has already reported key 1, so its absence for this second connection means
        // that the write is not committed, not that it is still to come.
        EXPECT_EQ(reader.storage->Read("Scenara", "Hammer", "Key 1"), std::nullopt);
    }
    // The lines still unread are then drained and must not include "committed". If the batch had
    // ended before the kill, its keys would rightly be in the file and the checks below would mean
    // nothing.
    writer.Kill();
    while (const auto line = writer.ReadLine()) ASSERT_NE(*line, "committed");
    const int status = writer.Wait();
    ASSERT_TRUE(test::Killed(status)) << status;

    auto opened = SqliteSettingsStorage::Open(path);
    ASSERT_FALSE(opened.damaged) << opened.reason;
    // Keys 1 and 2000 were reported as written before the kill; 4000 is the last one of the batch.
    // None may have reached the file.
    for (const long i : {1L, kWrites / 2, kWrites})
        EXPECT_EQ(opened.storage->Read("Scenara", "Hammer", "Key " + std::to_string(i)),
                  std::nullopt);

    // Run to its end, the same batch keeps every write.
    ChildProcess again({SCENARA_SETTINGS_CLIENT, path, "hammer", "50", "batch"});
    again.CloseInput();
    // Progress lines come first, so the last line kept shows whether the batch got as far as its
    // commit.
    std::optional<std::string> last;
    while (const auto line = again.ReadLine()) last = line;
    EXPECT_EQ(again.Wait(), 0);
    EXPECT_EQ(last, "committed");
    // `opened` was opened before this second batch ran, so the read also shows that an older
    // connection sees a batch once it is committed.
    EXPECT_EQ(opened.storage->Read("Scenara", "Hammer", "Key 50"), "Value 50");
}

// Another program holds a transaction on a rollback-journal database for longer than the program
// waits while it starts: the file is busy, not damaged, and the other program's write survives.
class LockedDatabase : public testing::TestWithParam<const char*> {};

// The parameter goes to the child as the kind of transaction to hold while this process opens the
// same file.
TEST_P(LockedDatabase, IsWaitedForAndNeverKeptAside) {
    test::TempDir dir;
    const std::string folder = dir / "Scenara";
    const std::string path = folder + test::kSeparator + "settings.db";
    // The storage is a temporary and is closed at the end of this statement, so no connection of
    // this process stands in the way when the child takes its lock.
    OpenClean(path)->Write("Scenara", "Period", "Minutes", "35");

    ChildProcess other({SCENARA_SETTINGS_CLIENT, path, "lock", GetParam()});
    ASSERT_EQ(other.ReadLine(), "locked");
    // "commit" is sent further down, so the lock is still held here and the opening has to come
    // back with a usable result in spite of it.
    auto opened = SqliteSettingsStorage::Open(path);
    EXPECT_FALSE(opened.damaged) << opened.reason;
    EXPECT_FALSE(opened.readOnly) << opened.reason;
    EXPECT_TRUE(opened.keptAs.empty()) << opened.keptAs;

    other.WriteLine("commit");
    EXPECT_EQ(other.ReadLine(), "committed");
    other.CloseInput();
    const int status = other.Wait();
    EXPECT_TRUE(test::ExitedWith(status, 0)) << status;

    // The storage that was opened under the lock must work normally once the lock is gone, and
    // must see the value the child committed after that opening.
    SettingsStore store(*opened.storage);
    EXPECT_EQ(store.GetSetting("Scenara", "Other", "Write", "lost"), "kept");
    EXPECT_EQ(store.GetSetting("Scenara", "Period", "Minutes", "lost"), "35");
    store.SaveSetting("Scenara", "Period", "Minutes", "36");
    // Closes this connection, so that the folder is listed at rest and the last two reads come
    // from a new opening of the file.
    opened.storage.reset();
    for (const std::string& name : test::FolderNames(folder))
        EXPECT_EQ(name.find("unreadable"), std::string::npos) << name;
    const auto again = OpenClean(path);
    EXPECT_EQ(again->Read("Scenara", "Other", "Write"), "kept");
    EXPECT_EQ(again->Read("Scenara", "Period", "Minutes"), "36");
}

// On a rollback-journal database an immediate transaction still lets others read but not write,
// while an exclusive one shuts out readers too. The opening thus meets a lock at different steps.
INSTANTIATE_TEST_SUITE_P(Transactions, LockedDatabase, testing::Values("immediate", "exclusive"));

TEST(SettingsDatabaseValues, AnyBytesComeBackUnchanged) {
    // Texts with zero bytes give their length, as a string built from the bare literal would stop
    // at the first zero: "a\0b\0" would become "a" instead of four bytes. The last text is 1 << 20
    // = 1048576 bytes long.
    const std::string values[] = {
        "",
        "first line\nsecond line",
        "\r\n",
        "ends with a line feed\n",
        "it's",
        "\"quoted\"",
        "'); DROP TABLE settings; --",
        "  padded  ",
        "\t",
        "C:\\Windows\\temp",
        "%s%n%d",
        std::string("\0", 1),
        std::string("a\0b\0", 4),
        std::string("\xFF\xFE\x00\x80", 4),
        "\xC3\x28",      // a broken two-byte sequence
        "\xED\xA0\x80",  // an encoded surrogate
        "\xC0\xAF",      // an overlong slash
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\x84",
        std::string(1 << 20, 'x'),
    };
    // Keys are compared as well as stored, so quotes, letters outside ASCII and a lone byte that
    // is no valid UTF-8 must also find their row again.
    const std::string keys[] = {"Path 1", "key with 'quote'", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87",
                                "\xFF"};

    test::TempDir dir;
    const std::string path = dir / "Scenara/settings.db";
    {
        const auto storage = OpenClean(path);
        SettingsStore store(*storage);
        for (std::size_t i = 0; i < std::size(values); ++i) {
            store.SaveSetting("Scenara", "Values", "Value " + std::to_string(i), values[i]);
            EXPECT_EQ(store.GetSetting("Scenara", "Values", "Value " + std::to_string(i), "d"),
                      values[i])
                << "value " << i;
        }
        for (std::size_t i = 0; i < std::size(keys); ++i)
            store.SaveSetting("Scenara", "Keys", keys[i], std::to_string(i));
    }
    // The block above has closed its connection. Its reads tested the values within one
    // connection; these test what the file itself holds.
    const auto storage = OpenClean(path);
    SettingsStore store(*storage);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const std::string got =
            store.GetSetting("Scenara", "Values", "Value " + std::to_string(i), "absent");
        // The sizes come first because a text cut at a zero byte shows there at once. The contents
        // are compared as a plain bool, so that a failure does not print a megabyte.
        EXPECT_EQ(got.size(), values[i].size()) << "value " << i;
        EXPECT_TRUE(got == values[i]) << "value " << i << " came back changed";
    }
    for (std::size_t i = 0; i < std::size(keys); ++i)
        EXPECT_EQ(store.GetSetting("Scenara", "Keys", keys[i], "absent"), std::to_string(i));
}

// Files that are no readable settings database.
struct DamageCase {
    // Also becomes the end of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    // Makes the file's contents. `dir` is the test's temporary folder, for the makers that first
    // have to build a real database on disk.
    std::string (*bytes)(const std::string& dir);
};
// gtest finds this through the argument's type, so it has to stay in the type's namespace;
// otherwise a failure would show the struct as raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

std::string RandomBytes(const std::string&) {
    // The fixed seed gives the same 8192 bytes on each run, so a failure can be repeated.
    std::mt19937 gen(20240611);
    std::string s(8192, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

std::string Text(const std::string&) {
    return "[Period]\nMinutes=10\n";
}

// A real settings database with some values, as it lies on disk after its program ended.
std::string RealDatabase(const std::string& dir) {
    // A folder of its own, "source", keeps this database out of "Scenara", where the test counts
    // the files.
    const std::string path = test::Native(dir + "/source/settings.db");
    {
        const auto storage = OpenClean(path);
        SettingsStore store(*storage);
        // 50 values of 200 bytes are 10000 bytes of text alone, which puts the file above the 8192
        // bytes that `Truncated` asks for.
        for (int i = 1; i <= 50; ++i)
            store.SaveSetting("Scenara", "WallpaperLocation", "Path " + std::to_string(i),
                              std::string(200, 'p'));
    }
    return test::ReadFile(path);
}

std::string PagesOverwritten(const std::string& dir) {
    std::string s = RealDatabase(dir);
    // The first 100 bytes are SQLite's file header and stay as they are. The file still passes for
    // a database at first sight, and the damage shows when its pages are read.
    for (std::size_t i = 100; i < s.size(); ++i) s[i] = '\xA5';
    return s;
}

std::string Truncated(const std::string& dir) {
    std::string s = RealDatabase(dir);
    EXPECT_GT(s.size(), 8192u);
    // Leaves 4608 bytes: with pages of 4096 bytes, the first one whole and 512 bytes of the
    // second, while the header still speaks of a longer file.
    return s.substr(0, 4096 + 512);
}

// A valid database whose table "settings" is made by `sql`: not the program's table.
std::string WithTable(const std::string& dir, const char* sql) {
    const std::string path = test::Native(dir + "/source/shape.db");
    // SQLite creates a missing file but not a missing folder.
    test::MakeFolder(test::Native(dir + "/source"));
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    return test::ReadFile(path);
}

std::string TwoColumns(const std::string& dir) {
    return WithTable(dir, "CREATE TABLE settings(a, b); INSERT INTO settings VALUES(1, 2)");
}

std::string NoPrimaryKey(const std::string& dir) {
    // The columns have fitting names, but nothing makes a setting unique, so the table would
    // accept two rows for the same key.
    return WithTable(dir, "CREATE TABLE settings(app TEXT, section TEXT, key TEXT, value TEXT)");
}

std::string AView(const std::string& dir) {
    // A view can be queried like a table but not written to. It would answer "7" for the period,
    // where the test expects the default "10" from the new store.
    return WithTable(dir,
                     "CREATE VIEW settings AS SELECT 'Scenara' AS app, 'Period' AS section, "
                     "'Minutes' AS key, '7' AS value");
}

class UnreadableDatabase : public testing::TestWithParam<DamageCase> {};

TEST_P(UnreadableDatabase, IsKeptAsideAndANewEmptyStoreWorks) {
    test::TempDir dir;
    const std::string folder = dir / "Scenara";
    const std::string path = folder + test::kSeparator + "settings.db";
    const std::string original = GetParam().bytes(dir.Path());
    test::MakeFolder(folder);
    test::WriteFile(path, original);

    auto opened = SqliteSettingsStorage::Open(path);
    EXPECT_TRUE(opened.damaged);
    EXPECT_FALSE(opened.reason.empty());
    ASSERT_FALSE(opened.keptAs.empty());
    EXPECT_EQ(opened.keptAs.rfind(path + ".unreadable-", 0), 0u) << opened.keptAs;
    // The file set aside must be the user's data byte for byte, so the opening may neither repair
    // it nor write to it before moving it.
    EXPECT_TRUE(test::ReadFile(opened.keptAs) == original) << "the kept file was changed";
    const std::string message = SqliteSettingsStorage::DamageMessage(path, opened);
    // The message has to name both places: where the file was and where it is now.
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find(opened.keptAs), std::string::npos) << message;

    SettingsStore store(*opened.storage);
    EXPECT_EQ(store.GetSetting("Scenara", "Period", "Minutes", "10"), "10");
    store.SaveSetting("Scenara", "Period", "Minutes", "42");
    EXPECT_EQ(store.GetSetting("Scenara", "Period", "Minutes", "10"), "42");
    opened.storage.reset();

    // The new store is the file at the old place; the kept one is left alone.
    const auto reopened = OpenClean(path);
    EXPECT_EQ(SettingsStore(*reopened).GetSetting("Scenara", "Period", "Minutes", "10"), "42");
    EXPECT_TRUE(test::ReadFile(opened.keptAs) == original);
    int kept = 0;
    for (const std::string& name : test::FolderNames(folder))
        kept += name.rfind("settings.db.unreadable-", 0) == 0 ? 1 : 0;
    // Exactly one: reopening the new store must not set a second file aside.
    EXPECT_EQ(kept, 1);
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableDatabase,
                         testing::Values(DamageCase{"RandomBytes", RandomBytes},
                                         DamageCase{"TextFile", Text},
                                         DamageCase{"PagesOverwritten", PagesOverwritten},
                                         DamageCase{"Truncated", Truncated},
                                         DamageCase{"TableOfTwoColumns", TwoColumns},
                                         DamageCase{"TableWithoutItsKey", NoPrimaryKey},
                                         DamageCase{"ViewNamedSettings", AView}),
                         [](const auto& p) { return p.param.name; });

// The clock is not controlled here; the two openings simply follow each other closely. If the kept
// name depended on the second alone, both would usually get the same one, and the first file could
// be replaced by the second.
TEST(UnreadableDatabaseFile, DamageFoundTwiceInOneSecondKeepsBothFiles) {
    test::TempDir dir;
    const std::string path = dir / "Scenara/settings.db";
    test::MakeFolder(dir / "Scenara");
    test::WriteFile(path, "first damaged file");
    auto first = SqliteSettingsStorage::Open(path);
    ASSERT_TRUE(first.damaged);
    first.storage->Write("Scenara", "Period", "Minutes", "5");
    first.storage.reset();  // that run ends; the new file is damaged in turn

    test::WriteFile(path, "second damaged file");
    const auto second = SqliteSettingsStorage::Open(path);
    ASSERT_TRUE(second.damaged);
    ASSERT_FALSE(second.keptAs.empty());
    EXPECT_NE(first.keptAs, second.keptAs);
    EXPECT_EQ(test::ReadFile(first.keptAs), "first damaged file");
    EXPECT_EQ(test::ReadFile(second.keptAs), "second damaged file");
}

// SQLite takes a file of zero bytes for a database with nothing in it yet, so there is nothing to
// report or to set aside.
TEST(UnreadableDatabaseFile, AnEmptyFileIsANewDatabase) {
    test::TempDir dir;
    const std::string path = dir / "Scenara/settings.db";
    test::MakeFolder(dir / "Scenara");
    test::WriteFile(path, "");
    auto opened = SqliteSettingsStorage::Open(path);
    EXPECT_FALSE(opened.damaged) << opened.reason;
    for (const std::string& name : test::FolderNames(dir / "Scenara"))
        EXPECT_EQ(name.find("unreadable"), std::string::npos) << name;
    opened.storage->Write("Scenara", "Once", "Once", "1");
    EXPECT_EQ(opened.storage->Read("Scenara", "Once", "Once"), "1");
}

#ifndef _WIN32  // POSIX permission bits; Windows has no chmod that takes the right to read away
// A file that cannot be opened is no damaged file: it stays where it is, as it is.
TEST(UnreadableDatabaseFile, AFileWithoutPermissionsIsLeftAlone) {
    // The body runs without the super-user's rights, since mode 0 would not keep root from reading
    // the file. The temporary folder is made inside, so it belongs to the user who needs it.
    test::AsUnprivileged([] {
        test::TempDir dir;
        const std::string path = dir / "Scenara/settings.db";
        {
            const auto storage = OpenClean(path);
            storage->Write("Scenara", "Period", "Minutes", "33");
        }
        const std::string original = test::ReadFile(path);
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);

        auto opened = SqliteSettingsStorage::Open(path);
        // `damaged` is set here although the contents are in order: the file could not be used.
        // The empty `keptAs` tells that it was not moved.
        EXPECT_TRUE(opened.damaged);
        EXPECT_TRUE(opened.keptAs.empty()) << opened.keptAs;
        EXPECT_EQ(test::FolderNames(dir / "Scenara"), std::vector<std::string>{"settings.db"});
        // The file holds "33", but it could not be read, so the store for this run starts empty
        // and takes new values without touching the file.
        EXPECT_EQ(opened.storage->Read("Scenara", "Period", "Minutes"), std::nullopt);
        opened.storage->Write("Scenara", "Period", "Minutes", "12");
        EXPECT_EQ(opened.storage->Read("Scenara", "Period", "Minutes"), "12");
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        EXPECT_TRUE(test::ReadFile(path) == original);
    });
}

// A database that can be read but not written: its values are used for the run, changes stay in
// memory, and the user is told so once. Permissions do not bind the super-user, so then the
// program runs as "nobody".
struct ReadOnlyCase {
    const char* name;
    mode_t file;
    mode_t folder;
};
void PrintTo(const ReadOnlyCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadOnlyDatabase : public testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyDatabase, ItsValuesAreUsedAndChangesAreNotKept) {
    test::TempDir dir;
    const std::string folder = dir / "Scenara";
    const std::string path = folder + "/settings.db";
    {
        const auto storage = OpenClean(path);
        storage->Write("Scenara", "Period", "Minutes", "35");
        storage->Write("Scenara", "WallpaperLocation", "Path 1", "/pictures");
    }
    const std::string original = test::ReadFile(path);
    // The child may run as another user, who needs the right to pass through the temporary folder
    // to reach the file.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    // Run as root, the test gives file and folder to the user the child will run as, so that the
    // owner's bits of the modes below apply to it.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), GetParam().file), 0);
    ASSERT_EQ(::chmod(folder.c_str(), GetParam().folder), 0);

    std::vector<std::string> command = {SCENARA_SETTINGS_CLIENT, path, "serve"};
    // Put in front of the command, setpriv changes the user and group and then runs the client;
    // "--" ends its own options. This process keeps its rights for the steps after the child.
    if (::geteuid() == 0)
        command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups", "--"});
    ChildProcess other(command);
    // Asks what the opening reported: the state "read-only", then a message that names the file
    // and says that changes are not kept.
    const std::string opened = Ask(other, "opened");
    EXPECT_EQ(opened.rfind("read-only ", 0), 0u) << opened;
    EXPECT_NE(opened.find(path), std::string::npos) << opened;
    EXPECT_NE(opened.find("not kept"), std::string::npos) << opened;
    EXPECT_EQ(Ask(other, "get\tPeriod\tMinutes"), "value 35");
    EXPECT_EQ(Ask(other, "get\tWallpaperLocation\tPath 1"), "value /pictures");
    // The write is accepted and the next read gives "5" instead of the file's "35", so within the
    // run the change counts; the comparison at the end shows that the file never got it.
    EXPECT_EQ(Ask(other, "set\tPeriod\tMinutes\t5"), "ok");
    EXPECT_EQ(Ask(other, "get\tPeriod\tMinutes"), "value 5");
    other.CloseInput();
    const int status = other.Wait();
    EXPECT_TRUE(test::ExitedWith(status, 0)) << status;

    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    for (const std::string& name : test::FolderNames(folder))
        EXPECT_EQ(name.find("unreadable"), std::string::npos) << name;
    EXPECT_TRUE(test::ReadFile(path) == original) << "the read-only file was changed";
}

// SQLite needs to create its journal beside the database, so in the case "Folder" a file with its
// write bit set still cannot be changed.
INSTANTIATE_TEST_SUITE_P(Modes, ReadOnlyDatabase,
                         testing::Values(ReadOnlyCase{"File", 0444, 0755},
                                         ReadOnlyCase{"FileAndFolder", 0444, 0555},
                                         ReadOnlyCase{"Folder", 0644, 0555}),
                         [](const auto& p) { return p.param.name; });

TEST(UnreadableDatabaseFile, WhenItCannotBeMovedItIsLeftAloneAndTheStoreLivesInMemory) {
    test::AsUnprivileged([] {
        test::TempDir dir;
        const std::string folder = dir / "Scenara";
        const std::string path = folder + "/settings.db";
        test::MakeFolder(folder);
        test::WriteFile(path, "not a database");
        // With 0500 the owner can enter and list the folder but not create, rename or remove
        // anything in it: the bad file can be read but not moved aside.
        ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);

        auto opened = SqliteSettingsStorage::Open(path);
        EXPECT_TRUE(opened.damaged);
        EXPECT_TRUE(opened.keptAs.empty());
        // Even with no kept file to name, there must be a message for the user.
        EXPECT_FALSE(SqliteSettingsStorage::DamageMessage(path, opened).empty());
        opened.storage->Write("Scenara", "Period", "Minutes", "12");
        EXPECT_EQ(opened.storage->Read("Scenara", "Period", "Minutes"), "12");
        EXPECT_EQ(test::ReadFile(path), "not a database");
        EXPECT_EQ(test::FolderNames(folder), std::vector<std::string>{"settings.db"});
    });
}
#endif

}  // namespace
}  // namespace scenara
