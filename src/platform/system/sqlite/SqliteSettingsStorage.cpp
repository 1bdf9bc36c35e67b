#include "platform/system/sqlite/SqliteSettingsStorage.h"

#include <sqlite3.h>

#ifdef _WIN32
#include <windows.h>

#include "platform/system/windows/Utf16.h"
#else
#include <sys/stat.h>
#endif

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string_view>

#include "platform/RuntimeError.h"

namespace scenara {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS settings(app TEXT, section TEXT, key TEXT, value TEXT, "
    "PRIMARY KEY(app, section, key))";

int ErrorNumber(int code) {
    switch (code & 0xFF) {
        case SQLITE_FULL:
            return err::DiskFull;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return err::PermissionDenied;
        case SQLITE_IOERR:
            return err::DeviceIO;
        default:
            return err::PathFileAccess;
    }
}

// The failure of an SQLite call as the user is told of it. A lock held past the busy timeout is
// another program (most often a second copy of this one) in the middle of a change.
[[noreturn]] void Raise(int code) {
    if ((code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED)
        throw RuntimeError(err::PermissionDenied, "The settings are in use by another program");
    err::raise(ErrorNumber(code));
}

#ifdef _WIN32

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Where the folders below the root begin: after "C:\" or "\\server\share\", else at the start.
std::size_t FirstFolder(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2]))
        return 3;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        std::size_t i = 2, parts = 0;
        for (; i < path.size() && parts < 2; ++i) {
            if (IsSeparator(path[i]))
                ++parts;
        }
        return i;
    }
    return 1;
}

void MakeFolders(const std::string& path) {
    for (std::size_t i = FirstFolder(path); i < path.size(); ++i) {
        if (!IsSeparator(path[i]))
            continue;
        const std::wstring dir = Wide(path.substr(0, i));
        if (!::CreateDirectoryW(dir.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return;
    }
}

bool Exists(const std::string& path) {
    return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Rename(const std::string& from, const std::string& to) {
    return ::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

std::tm LocalTime(std::time_t t) {
    std::tm tm{};
    ::localtime_s(&tm, &t);
    return tm;
}

#else

void MakeFolders(const std::string& path) {
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/')
            continue;
        const std::string dir = path.substr(0, i);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    }
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool Rename(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::tm LocalTime(std::time_t t) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}

#endif

// A write that returned survives a crash.
constexpr const char* kDurable = "PRAGMA synchronous=FULL";

// Codes of the checks below that SQLite does not make itself.
constexpr int kOtherShape = SQLITE_CORRUPT;

bool Busy(int rc) {
    return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
}

// Only these mean that the file itself is no usable settings database; any other failure (a
// lock, the rights, the medium) says nothing about its content.
bool Damage(int rc) {
    return (rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT;
}

// The table "settings" of this program: its four columns in order, the first three the key.
int CheckShape(sqlite3* db, bool& exists) {
    exists = false;
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT type FROM sqlite_schema WHERE name='settings'", -1, &s,
                                nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        exists = true;
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        rc = type && std::string(type) == "table" ? SQLITE_OK : kOtherShape;
    } else if (rc == SQLITE_DONE) {
        rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_OK || !exists)
        return rc;

    rc = sqlite3_prepare_v2(db, "SELECT name, upper(type), pk FROM pragma_table_info('settings')",
                            -1, &s, nullptr);
    const char* names[] = {"app", "section", "key", "value"};
    int column = 0;
    while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        const int pk = sqlite3_column_int(s, 2);
        rc = column < 4 && name && type && std::string(name) == names[column] &&
                     std::string(type) == "TEXT" && pk == (column < 3 ? column + 1 : 0)
                 ? SQLITE_OK
                 : kOtherShape;
        ++column;
    }
    if (rc == SQLITE_DONE)
        rc = column == 4 ? SQLITE_OK : kOtherShape;
    sqlite3_finalize(s);
    return rc;
}

// Makes the table when it is not there yet, after checking the one that is.
int PrepareTable(sqlite3* db) {
    bool exists = false;
    int rc = CheckShape(db, exists);
    if (rc == SQLITE_OK && !exists)
        rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    return rc;
}

// Reads every page once, so that a damaged file is found now and not at some later read.
int QuickCheck(sqlite3* db) {
    sqlite3_stmt* check = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(check);
        if (rc == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
            rc = text && std::string(text) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
        }
    }
    sqlite3_finalize(check);
    return rc;
}

struct Attempt {
    sqlite3* db = nullptr;
    int rc = SQLITE_OK;
    std::string reason;
    bool ready = true;  // false while another program's lock kept the table from being checked
};

Attempt Failed(sqlite3* db, int rc, int shapeRc = SQLITE_OK) {
    Attempt a;
    a.rc = rc;
    a.reason = shapeRc == kOtherShape && rc == kOtherShape
                   ? "its table \"settings\" is not the one Scenara keeps"
               : Damage(rc) ? "the file is damaged"
               : db         ? sqlite3_errmsg(db)
                            : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return a;
}

// Opens the database for reading and writing and prepares it. A lock held by another program is
// waited for (the busy timeout) and then left to the calls that come later: the database is
// busy, not damaged.
Attempt OpenWritable(const std::string& path) {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_busy_timeout(db, 5000);
    if (rc == SQLITE_OK && sqlite3_db_readonly(db, "main") == 1)
        rc = SQLITE_READONLY;
    if (rc != SQLITE_OK)
        return Failed(db, rc);
    Attempt a;
    a.db = db;
    bool exists = false;
    rc = sqlite3_exec(db, kDurable, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = CheckShape(db, exists);
    if (Busy(rc)) {
        a.ready = false;
        return a;
    }
    const int shapeRc = rc;
    if (rc == SQLITE_OK)
        rc = QuickCheck(db);
    if (rc == SQLITE_OK) {
        // A database that stays in another journal mode for this run (another program holds it)
        // works as well, only slower.
        rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (Busy(rc))
            rc = SQLITE_OK;
    }
    if (rc == SQLITE_OK && !exists)
        rc = PrepareTable(db);
    if (Busy(rc)) {
        a.ready = false;
        return a;
    }
    if (rc != SQLITE_OK)
        return Failed(db, rc, shapeRc);
    return a;
}

#ifdef _WIN32
constexpr const char* kUriStart = "file:///";
#else
constexpr const char* kUriStart = "file:";
#endif

// The URI of a file that nothing writes, for a database that cannot be written: without it a WAL
// database in a folder that cannot be written cannot be read either.
std::string ImmutableUri(const std::string& path) {
    std::string uri = kUriStart;
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            uri += '/';
        } else if (u < 0x80 && (std::isalnum(u) || std::strchr("/-._~:", c))) {
            uri += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", u);
            uri += hex;
        }
    }
    return uri + "?immutable=1";
}

// Reads the whole database at `path` into a new database in memory, which then serves the run:
// the file's values are used, and no change reaches the file.
Attempt OpenCopy(const std::string& path) {
    Attempt a;
    for (const bool immutable : {false, true}) {
        sqlite3* file = nullptr;
        const std::string name = immutable ? ImmutableUri(path) : path;
        int rc =
            sqlite3_open_v2(name.c_str(), &file, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_busy_timeout(file, 5000);
        bool exists = false;
        if (rc == SQLITE_OK)
            rc = CheckShape(file, exists);
        const int shapeRc = rc;
        if (rc == SQLITE_OK)
            rc = QuickCheck(file);
        sqlite3* memory = nullptr;
        if (rc == SQLITE_OK)
            rc = sqlite3_open(":memory:", &memory);
        if (rc == SQLITE_OK) {
            sqlite3_backup* copy = sqlite3_backup_init(memory, "main", file, "main");
            rc = copy ? sqlite3_backup_step(copy, -1) : sqlite3_errcode(memory);
            const int finished = copy ? sqlite3_backup_finish(copy) : SQLITE_OK;
            rc = rc == SQLITE_DONE ? finished : rc;
        }
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(memory, kSchema, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_close_v2(file);
            a.db = memory;
            a.rc = SQLITE_OK;
            return a;
        }
        sqlite3_close_v2(memory);
        a = Failed(file, rc, shapeRc);
        if (Damage(rc))
            break;
    }
    return a;
}

std::string Timestamp() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::tm tm = LocalTime(t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Moves the database (and its WAL and shared-memory files) aside; returns the new name, or the
// empty text when the main file could not be moved.
std::string KeepAside(const std::string& path) {
    std::string target = path + ".unreadable-" + Timestamp();
    for (int n = 2; Exists(target); ++n)
        target = path + ".unreadable-" + Timestamp() + "-" + std::to_string(n);
    if (!Rename(path, target))
        return {};
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string side = path + suffix;
        if (Exists(side))
            Rename(side, target + suffix);
    }
    return target;
}

}  // namespace

SqliteSettingsStorage::OpenOutcome SqliteSettingsStorage::Open(const std::string& path) {
    OpenOutcome out;
    MakeFolders(path);
    Attempt a = OpenWritable(path);
    if (!a.db && Exists(path) && !Damage(a.rc)) {
        // It can perhaps be read: its values serve this run, and changes are not kept.
        const std::string why = a.reason;
        a = OpenCopy(path);
        if (a.db) {
            out.readOnly = true;
            out.reason = why;
        }
    }
    if (!a.db && Exists(path) && Damage(a.rc)) {
        out.damaged = true;
        out.reason = a.reason;
        out.keptAs = KeepAside(path);
        if (!out.keptAs.empty())
            a = OpenWritable(path);
    }
    if (!a.db) {
        // Nothing on disk can be used without overwriting the user's file: run on memory alone.
        out.damaged = true;
        if (out.reason.empty())
            out.reason = a.reason;
        a = OpenWritable(":memory:");
    }
    out.storage.reset(new SqliteSettingsStorage(a.db, a.ready));
    return out;
}

std::string SqliteSettingsStorage::DamageMessage(const std::string& path,
                                                 const OpenOutcome& opened) {
    if (opened.readOnly)
        return "Scenara can read its settings file " + path + " but cannot change it (" +
               opened.reason +
               ").\r\nScenara starts with the stored settings, and changes made now are not kept "
               "after it ends.";
    if (!opened.damaged)
        return {};
    std::string text =
        "Scenara could not read its settings file " + path + " (" + opened.reason + ").";
    if (!opened.keptAs.empty())
        text += "\r\nThe file has been kept as " + opened.keptAs +
                " and Scenara starts with empty settings.";
    else
        text +=
            "\r\nThe file has been left as it is. Scenara starts with empty settings, and "
            "changes made now are not kept after it ends.";
    return text;
}

SqliteSettingsStorage::SqliteSettingsStorage(sqlite3* db, bool ready) : db_(db), ready_(ready) {}

void SqliteSettingsStorage::Ready() {
    if (ready_)
        return;
    int rc = sqlite3_exec(db_, kDurable, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = PrepareTable(db_);
    if (rc != SQLITE_OK)
        Raise(rc);
    ready_ = true;
}

SqliteSettingsStorage::~SqliteSettingsStorage() {
    sqlite3_finalize(read_);
    sqlite3_finalize(readSection_);
    sqlite3_finalize(write_);
    sqlite3_finalize(remove_);
    sqlite3_close_v2(db_);
}

void SqliteSettingsStorage::Fail(int code) {
    // Some errors (a full disk, an I/O error) roll the whole transaction back: the batch is lost,
    // and what follows must not be written outside it.
    if (batchDepth_ > 0 && !batchLost_ && sqlite3_get_autocommit(db_))
        batchLost_ = code;
    Raise(code);
}

void SqliteSettingsStorage::Exec(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        Fail(rc);
}

void SqliteSettingsStorage::CheckBatch() {
    if (batchLost_)
        Raise(batchLost_);
}

void SqliteSettingsStorage::BeginBatch() {
    Ready();
    if (batchDepth_ == 0) {
        Exec("BEGIN IMMEDIATE");
        batchLost_ = 0;
    }
    ++batchDepth_;
}

void SqliteSettingsStorage::EndBatch() {
    if (batchDepth_ == 0 || --batchDepth_ > 0)
        return;
    const int lost = batchLost_;
    batchLost_ = 0;
    if (lost)
        Raise(lost);
    const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        Raise(rc);
    }
}

sqlite3_stmt* SqliteSettingsStorage::Prepare(sqlite3_stmt*& slot, const char* sql) {
    if (!slot) {
        const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr);
        if (rc != SQLITE_OK)
            Fail(rc);
    }
    sqlite3_reset(slot);
    sqlite3_clear_bindings(slot);
    return slot;
}

namespace {
void Bind(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
}  // namespace

std::optional<std::string> SqliteSettingsStorage::Read(const std::string& app,
                                                       const std::string& section,
                                                       const std::string& key) {
    Ready();
    sqlite3_stmt* s =
        Prepare(read_, "SELECT value FROM settings WHERE app=?1 AND section=?2 AND key=?3");
    Bind(s, 1, app);
    Bind(s, 2, section);
    Bind(s, 3, key);
    const int rc = sqlite3_step(s);
    std::optional<std::string> out;
    if (rc == SQLITE_ROW) {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(s, 0));
        out.emplace(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
    }
    sqlite3_reset(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        Fail(rc);
    return out;
}

std::vector<std::optional<std::string>> SqliteSettingsStorage::ReadKeys(
    const std::string& app, const std::string& section, const std::vector<std::string>& keys) {
    Ready();
    // The keys asked for, by their text, in an open-addressed table of their positions: the
    // section's rows are read once, in one statement, and each row that is asked for lands in
    // its place (a key asked for twice is copied after). A slot keeps 32 more bits of its key's
    // hash, so that a probe reads the key itself only when those agree: the table is visited
    // in no order, and the keys are not touched on the way.
    struct Slot {
        std::uint32_t position = 0;  // + 1; 0 is free
        std::uint32_t check = 0;
    };
    std::size_t slots = 16;
    while (slots < 2 * keys.size()) slots *= 2;
    std::vector<Slot> table(slots);
    const std::hash<std::string_view> hash;
    struct Probe {
        std::size_t at;
        std::uint32_t check;
    };
    const auto probe = [&](std::string_view key) {
        const std::uint64_t h = hash(key);
        const auto check = static_cast<std::uint32_t>(h >> 32);
        std::size_t at = h & (slots - 1);
        while (table[at].position != 0 &&
               (table[at].check != check || keys[table[at].position - 1] != key))
            at = (at + 1) & (slots - 1);
        return Probe{at, check};
    };
    bool repeated = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Probe p = probe(keys[i]);
        if (table[p.at].position != 0)
            repeated = true;
        else
            table[p.at] = Slot{static_cast<std::uint32_t>(i + 1), p.check};
    }
    std::vector<std::optional<std::string>> values(keys.size());
    sqlite3_stmt* s =
        Prepare(readSection_, "SELECT key, value FROM settings WHERE app=?1 AND section=?2");
    Bind(s, 1, app);
    Bind(s, 2, section);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const auto* key = static_cast<const char*>(sqlite3_column_blob(s, 0));
        const auto keyBytes = static_cast<std::size_t>(sqlite3_column_bytes(s, 0));
        const std::uint32_t found =
            table[probe(std::string_view(key ? key : "", keyBytes)).at].position;
        if (found == 0)
            continue;
        const auto* data = static_cast<const char*>(sqlite3_column_blob(s, 1));
        values[found - 1].emplace(data ? data : "",
                                  static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE)
        Fail(rc);
    for (std::size_t i = 0; repeated && i < keys.size(); ++i) {
        const std::size_t first = table[probe(keys[i]).at].position - 1;
        if (first != i)
            values[i] = values[first];
    }
    return values;
}

void SqliteSettingsStorage::Write(const std::string& app, const std::string& section,
                                  const std::string& key, const std::string& value) {
    Ready();
    CheckBatch();
    sqlite3_stmt* s =
        Prepare(write_,
                "INSERT INTO settings(app, section, key, value) VALUES(?1, ?2, ?3, ?4) "
                "ON CONFLICT(app, section, key) DO UPDATE SET value=excluded.value");
    Bind(s, 1, app);
    Bind(s, 2, section);
    Bind(s, 3, key);
    Bind(s, 4, value);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE)
        Fail(rc);
}

bool SqliteSettingsStorage::Remove(const std::string& app, const std::string& section,
                                   const std::string& key) {
    Ready();
    CheckBatch();
    sqlite3_stmt* s =
        Prepare(remove_, "DELETE FROM settings WHERE app=?1 AND section=?2 AND key=?3");
    Bind(s, 1, app);
    Bind(s, 2, section);
    Bind(s, 3, key);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE)
        Fail(rc);
    return sqlite3_changes(db_) > 0;
}

}  // namespace scenara
