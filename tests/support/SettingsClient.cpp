// A second program on the same settings database, for the tests that need another process.
//
//   scenara_settings_client <database> serve
//       Reads commands, one a line, fields separated by tabs, and answers each with one line:
//       "get <section> <key>" -> "value <text>" or "absent"; "set <section> <key> <value>" ->
//       "ok"; "remove <section> <key>" -> "removed" or "absent". A failure answers
//       "error <number>".
//   scenara_settings_client <database> hammer <count>
//       SaveSetting("Scenara", "Hammer", "Key <i>", "Value <i>") for i = 1 to count, writing
//       "<i>" as a line to the standard output after each call has returned.
//   scenara_settings_client <database> hammer <count> batch
//       The same writes as one batch, ended when a line arrives on the standard input or it
//       closes; then "committed".
//   scenara_settings_client <database> lock immediate|exclusive
//       Another program on the database, without this program's code: makes it a rollback-journal
//       database, opens a transaction with BEGIN IMMEDIATE or BEGIN EXCLUSIVE and writes
//       ("Scenara", "Other", "Write") = "kept" in it; then "locked". A line on the standard input
//       commits: "committed", or "error <message>" when the commit failed.
//
// In serve mode, "opened" answers how the database was opened: "ok", "read-only <message>" or
// "damaged <message>", the message as the user is told it, on one line.
//
// The modes but serve and lock exit with 2 when the database could not be opened as it is.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/system/windows/Utf16.h"
#endif

#include <sqlite3.h>

#include "app/SettingsStore.h"
#include "platform/RuntimeError.h"
#include "platform/system/sqlite/SqliteSettingsStorage.h"

namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

void Serve(scenara::SettingsStore& store, const std::string& opened) {
    for (std::string line; std::getline(std::cin, line);) {
        const auto f = SplitTabs(line);
        try {
            if (f[0] == "opened" && f.size() == 1) {
                std::cout << opened << std::endl;
            } else if (f[0] == "get" && f.size() == 3) {
                const std::string absent = std::string(1, '\x01') + "absent";
                const std::string v = store.GetSetting("Scenara", f[1], f[2], absent);
                std::cout << (v == absent ? "absent" : "value " + v) << std::endl;
            } else if (f[0] == "set" && f.size() == 4) {
                store.SaveSetting("Scenara", f[1], f[2], f[3]);
                std::cout << "ok" << std::endl;
            } else if (f[0] == "remove" && f.size() == 3) {
                store.DeleteSetting("Scenara", f[1], f[2]);
                std::cout << "removed" << std::endl;
            } else {
                std::cout << "error bad command" << std::endl;
            }
        } catch (const scenara::RuntimeError& e) {
            std::cout << (e.Number() == 5 && f[0] == "remove"
                              ? std::string("absent")
                              : "error " + std::to_string(e.Number()))
                      << std::endl;
        }
    }
}

bool Say(const std::string& line) {
    // Out at once: a test may kill this program as soon as it has read the line.
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
           std::fflush(stdout) == 0;
}

int Hammer(scenara::SettingsStore& store, long count) {
    for (long i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        store.SaveSetting("Scenara", "Hammer", "Key " + n, "Value " + n);
        if (!Say(n + "\n"))
            return 1;
    }
    return 0;
}

int HammerInOneBatch(scenara::SettingsStorage& storage, long count) {
    scenara::SettingsBatch batch(storage);
    scenara::SettingsStore store(storage);
    if (Hammer(store, count) != 0)
        return 1;
    // The batch stays open until a line arrives or the input closes, so that a test can kill it
    // before its end however fast the writes were.
    std::string line;
    std::getline(std::cin, line);
    batch.End();
    return Say("committed\n") ? 0 : 1;
}

int Lock(const std::string& path, const std::string& kind) {
    sqlite3* db = nullptr;
    const std::string begin = kind == "exclusive" ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE";
    const std::string steps[] = {
        "PRAGMA journal_mode=DELETE",
        "CREATE TABLE IF NOT EXISTS settings(app TEXT, section TEXT, key TEXT, value TEXT, "
        "PRIMARY KEY(app, section, key))",
        begin,
        "INSERT OR REPLACE INTO settings VALUES('Scenara', 'Other', 'Write', 'kept')",
    };
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    for (const std::string& sql : steps) {
        if (rc != SQLITE_OK)
            break;
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        Say("error " + std::string(sqlite3_errmsg(db)) + "\n");
        sqlite3_close(db);
        return 1;
    }
    Say("locked\n");
    std::string line;
    std::getline(std::cin, line);
    rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const bool said = Say(rc == SQLITE_OK ? std::string("committed\n")
                                          : "error " + std::string(sqlite3_errmsg(db)) + "\n");
    sqlite3_close(db);
    return rc == SQLITE_OK && said ? 0 : 1;
}

// The arguments in UTF-8, whatever the code page.
std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(scenara::Utf8(wide[i]));
    ::LocalFree(wide);
    // Lines end in a line feed alone, as the other side reads them.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    return out;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = Arguments(argc, argv);
    if (args.size() < 3) {
        std::cerr << "usage: " << argv[0] << " <database> serve | hammer <count> | lock <kind>\n";
        return 64;
    }
    if (args[2] == "lock" && args.size() == 4)
        return Lock(args[1], args[3]);
    auto opened = scenara::SqliteSettingsStorage::Open(args[1]);
    const std::string& mode = args[2];
    const std::string message =
        OneLine(scenara::SqliteSettingsStorage::DamageMessage(args[1], opened));
    if (opened.damaged && mode != "serve") {
        std::cerr << "damaged: " << opened.reason << "\n";
        return 2;
    }
    scenara::SettingsStore store(*opened.storage);
    if (mode == "serve") {
        Serve(store, opened.damaged    ? "damaged " + message
                     : opened.readOnly ? "read-only " + message
                                       : std::string("ok"));
        return 0;
    }
    if (mode == "hammer" && args.size() == 4)
        return Hammer(store, std::stol(args[3]));
    if (mode == "hammer" && args.size() == 5 && args[4] == "batch")
        return HammerInOneBatch(*opened.storage, std::stol(args[3]));
    std::cerr << "unknown mode " << mode << "\n";
    return 64;
}
