/*
 * Keeps settings as rows of app, section, key and value in one SQLite database. Open makes the
 * folders and tries the file, moves a file it cannot use aside and tries again, and falls back to
 * a database in memory, reporting what happened along with the storage. Reads, writes and removals
 * each run a prepared statement that is kept for reuse. Batches nest by a depth count around a
 * single transaction. When an error ends that transaction early, its code is remembered: later
 * writes and removals raise it again, and the outermost EndBatch reports it instead of committing.
 */
#include "platform/sqlite/SqliteSettingsStorage.h"

#include <sqlite3.h>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/Utf16.h"
#else
#include <sys/stat.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/RuntimeError.h"

namespace scenara {
namespace {

// The primary key is what the ON CONFLICT clause in Write matches against, and it limits Remove to
// one row.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS settings(app TEXT, section TEXT, key TEXT, value TEXT, "
    "PRIMARY KEY(app, section, key))";

int ErrorNumber(int code) {
    // The low byte is the primary result code; extended codes add detail above it.
    // SQLITE_IOERR_READ is 266, and 266 & 0xFF is 10, SQLITE_IOERR.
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

#ifdef _WIN32

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Where the folders below the root begin: after "C:\" or "\\server\share\", else at the start.
std::size_t FirstFolder(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2]))
        return 3;
    // Skips the server and the share, which cannot be created as folders. For "\\srv\pub\a" the
    // separators at 5 and 9 are counted and the result is 10, the index of "a".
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

// Creates the folder before each separator, outermost first. What follows the last separator is
// the file name and is left alone. A failure ends the loop silently; opening the database then
// fails and gives the reason.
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

// Without MOVEFILE_REPLACE_EXISTING the move fails if `to` already exists.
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
    // Starting at 1 skips a leading slash, which would give an empty name. "/a/b/c.db" makes "/a"
    // and then "/a/b", open to the owner alone.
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
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

bool Rename(const std::string& from, const std::string& to) {
    // Replaces an existing `to` without asking, so KeepAside looks for a free name first.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::tm LocalTime(std::time_t t) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}

#endif

// Opens and prepares the database; on failure returns the reason and closes it.
sqlite3* TryOpen(const std::string& path, std::string& reason) {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_busy_timeout(db, 5000);
    const char* setup[] = {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", kSchema};
    for (const char* sql : setup) {
        if (rc != SQLITE_OK)
            break;
        rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
        // Reads every page once, so that a damaged file is found now and not at some later read.
        sqlite3_stmt* check = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(check);
            if (rc == SQLITE_ROW) {
                // A sound database gives the single row "ok"; otherwise the rows describe
                // problems, so the first row decides.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
                rc = text && std::string(text) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
            }
        }
        sqlite3_finalize(check);
    }
    if (rc == SQLITE_OK)
        return db;
    // SQLite usually hands back a handle even when opening fails. The message belongs to that
    // handle, so it is copied before the close below.
    reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (rc == SQLITE_CORRUPT)
        reason = "the file is damaged";
    sqlite3_close_v2(db);
    return nullptr;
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
    // Two moves within the same second would share a name; the second one gets "-2" at its end.
    for (int n = 2; Exists(target); ++n)
        target = path + ".unreadable-" + Timestamp() + "-" + std::to_string(n);
    if (!Rename(path, target))
        return {};
    // SQLite finds these files by the main file's name. They follow it under the new name, so that
    // they stay with their data and a new database at `path` does not meet them.
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string side = path + suffix;
        if (Exists(side))
            Rename(side, target + suffix);
    }
    return target;
}

}  // namespace

SqliteSettingsStorage::Opened SqliteSettingsStorage::Open(const std::string& path) {
    Opened out;
    MakeFolders(path);
    std::string reason;
    sqlite3* db = TryOpen(path, reason);
    // A file that does not exist cannot be kept, so such a failure goes straight on to the memory
    // database.
    if (!db && Exists(path)) {
        out.damaged = true;
        out.reason = reason;
        out.keptAs = KeepAside(path);
        // `reason` may be overwritten here; out.reason still holds why the user's own file failed.
        if (!out.keptAs.empty())
            db = TryOpen(path, reason);
    }
    if (!db) {
        // Nothing on disk can be used without overwriting the user's file: run on memory alone.
        out.damaged = true;
        if (out.reason.empty())
            out.reason = reason;
        db = TryOpen(":memory:", reason);
    }
    out.storage.reset(new SqliteSettingsStorage(db));
    return out;
}

std::string SqliteSettingsStorage::DamageMessage(const std::string& path, const Opened& opened) {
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

SqliteSettingsStorage::SqliteSettingsStorage(sqlite3* db) : db_(db) {}

SqliteSettingsStorage::~SqliteSettingsStorage() {
    // Finalizing a null statement does nothing, so those that were not used need no test.
    sqlite3_finalize(read_);
    sqlite3_finalize(write_);
    sqlite3_finalize(remove_);
    sqlite3_close_v2(db_);
}

// Inside a batch, autocommit being on again shows that the transaction is gone. The first such
// code is the one kept.
void SqliteSettingsStorage::Fail(int code) {
    // Some errors (a full disk, an I/O error) roll the whole transaction back: the batch is lost,
    // and what follows must not be written outside it.
    if (batchDepth_ > 0 && !batchLost_ && sqlite3_get_autocommit(db_))
        batchLost_ = code;
    err::raise(ErrorNumber(code));
}

void SqliteSettingsStorage::Exec(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        Fail(rc);
}

// Run before each write and removal: with the transaction gone, a statement would commit on its
// own.
void SqliteSettingsStorage::CheckBatch() {
    if (batchLost_)
        err::raise(ErrorNumber(batchLost_));
}

void SqliteSettingsStorage::BeginBatch() {
    if (batchDepth_ == 0) {
        // IMMEDIATE takes the write lock now, so a busy database shows up here and not at the
        // first write. The depth is raised afterwards, so it stays 0 if this raises.
        Exec("BEGIN IMMEDIATE");
        batchLost_ = 0;
    }
    ++batchDepth_;
}

void SqliteSettingsStorage::EndBatch() {
    // With two nested batches the inner call lowers the depth from 2 to 1 and returns; the outer
    // one reaches 0 and commits. A call without a batch does nothing.
    if (batchDepth_ == 0 || --batchDepth_ > 0)
        return;
    // Copied and cleared before raising, so that the loss does not carry over to writes after the
    // batch. There is no transaction left to commit.
    const int lost = batchLost_;
    batchLost_ = 0;
    if (lost)
        err::raise(ErrorNumber(lost));
    const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // A COMMIT that fails, for example as busy, can leave the transaction open; the next BEGIN
        // would then fail.
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        err::raise(ErrorNumber(rc));
    }
}

// Compiles the statement on first use and keeps it in `slot`. A used statement must be reset
// before it takes new values, which is why each call does so.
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
    // The explicit length keeps zero bytes inside the text, and SQLITE_TRANSIENT makes SQLite take
    // its own copy. Indexes count from 1.
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
}  // namespace

std::optional<std::string> SqliteSettingsStorage::Read(const std::string& app,
                                                       const std::string& section,
                                                       const std::string& key) {
    sqlite3_stmt* s =
        Prepare(read_, "SELECT value FROM settings WHERE app=?1 AND section=?2 AND key=?3");
    Bind(s, 1, app);
    Bind(s, 2, section);
    Bind(s, 3, key);
    const int rc = sqlite3_step(s);
    std::optional<std::string> out;
    if (rc == SQLITE_ROW) {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(s, 0));
        // A zero-length blob comes back as a null pointer, so an empty value gives an empty
        // string, while a missing row gives no value at all.
        out.emplace(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
    }
    // Must follow the copy above, since the reset ends the life of `data`. It also lets go of the
    // read lock.
    sqlite3_reset(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        Fail(rc);
    return out;
}

void SqliteSettingsStorage::Write(const std::string& app, const std::string& section,
                                  const std::string& key, const std::string& value) {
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
    // The key is unique, so this is 1 if the setting existed and 0 if not.
    return sqlite3_changes(db_) > 0;
}

}  // namespace scenara
