#pragma once

#include <memory>
#include <string>

#include "platform/SettingsStorage.h"

struct sqlite3;
struct sqlite3_stmt;

namespace scenara {

// Settings in an SQLite database: table settings(app, section, key, value), WAL mode with full
// synchronisation (a write that returned survives a crash), and a busy timeout so that two
// running copies share the file safely.
class SqliteSettingsStorage final : public SettingsStorage {
  public:
    struct OpenOutcome {
        std::unique_ptr<SqliteSettingsStorage> storage;
        // When the file at the path could not be opened or read: where it was kept (empty when
        // it was not moved, and the storage then lives in memory only) and why.
        bool damaged = false;
        std::string keptAs;
        std::string reason;
        // When the file can be read but not written: the storage holds a copy of it in memory,
        // and `reason` says why it cannot be written.
        bool readOnly = false;
    };

    // Opens (creating when needed) the database at `path`, with its folder. Another program's
    // lock is waited for and never taken for damage. A file that SQLite finds no database or
    // damaged, or whose table "settings" has another shape, is never overwritten: it is renamed
    // beside itself to "<name>.unreadable-<time>" and a new, empty database takes its place. Any
    // other file that cannot be opened is left as it is.
    static OpenOutcome Open(const std::string& path);

    ~SqliteSettingsStorage() override;

    std::optional<std::string> Read(const std::string& app, const std::string& section,
                                    const std::string& key) override;
    void Write(const std::string& app, const std::string& section, const std::string& key,
               const std::string& value) override;
    bool Remove(const std::string& app, const std::string& section,
                const std::string& key) override;
    void BeginBatch() override;
    void EndBatch() override;

    // The text that tells the user at start-up about a damaged or read-only file (empty when there
    // is nothing to tell).
    static std::string DamageMessage(const std::string& path, const OpenOutcome& opened);

  private:
    SqliteSettingsStorage(sqlite3* db, bool ready);
    // Checks and makes the table when another program's lock kept Open from it.
    void Ready();
    sqlite3_stmt* Prepare(sqlite3_stmt*& slot, const char* sql);
    [[noreturn]] void Fail(int code);
    void Exec(const char* sql);
    // Fails with the error that lost it when the open batch's transaction has gone.
    void CheckBatch();

    sqlite3* db_;
    sqlite3_stmt* read_ = nullptr;
    sqlite3_stmt* write_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    bool ready_;
    int batchDepth_ = 0;
    int batchLost_ = 0;  // the error that ended the batch's transaction early, 0 while it holds
};

}  // namespace scenara
