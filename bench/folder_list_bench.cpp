// Loading a full folder list of 32767 folders and removing its first entry, against the real
// settings database in a temporary folder (on the disk of $TMPDIR). Prints milliseconds, and the
// load against its floor: one SELECT of the section's keys and values on a fresh connection.
// The two take turns, the order swapped each round, for `runs` rounds (default 41); printed are
// the medians side by side with the quartiles, and the ratio of the medians (the goal for the
// load: at most twice the floor). The program's start-up reads the list on a store opened just
// before, so the load is timed from a store opened afresh each round.
//
//     folder_list_bench [folders (default 32767)] [runs (default 41)]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/FrmMain.h"
#include "platform/frontend/headless/HeadlessParts.h"
#include "platform/frontend/headless/HeadlessShell.h"
#include "platform/frontend/headless/MemoryPictureSaver.h"
#include "platform/picture/Codecs.h"
#include "platform/picture/PictureFile.h"
#include "platform/system/sqlite/SqliteSettingsStorage.h"

using namespace scenara;

namespace {

// Turns any span of the steady clock into fractional milliseconds, so a load of 1500 microseconds
// comes out as 1.5 rather than being cut to 1.
double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One SELECT of every key and value of the folder list's section, the rows copied out.
double SelectAll(const std::string& database) {
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT key, value FROM settings WHERE app=?1 AND section=?2", -1, &s,
                       nullptr);
    sqlite3_bind_text(s, 1, kAppName, -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 2, "WallpaperLocation", -1, SQLITE_STATIC);
    std::vector<std::string> rows;
    while (sqlite3_step(s) == SQLITE_ROW) {
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return Milliseconds(std::chrono::steady_clock::now() - t0);
}

// The program's window on the settings database at `database`, opened afresh.
struct Program {
    explicit Program(const std::string& database)
        : opened(SqliteSettingsStorage::Open(database)),
          frm(parts.With(*opened.storage, loader, saver, wallpaper)) {}
    SqliteSettingsStorage::OpenOutcome opened;
    HeadlessParts parts;
    picture::PictureFileLoader loader{picture::LinkedCodecs()};
    MemoryPictureSaver saver;
    RecordingWallpaper wallpaper;
    FrmMain frm;
};

// The value at `q` (0 to 1) of the sorted figures.
double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
    const int folders = argc > 1 ? std::atoi(argv[1]) : 32767;
    const int runs = std::max(argc > 2 ? std::atoi(argv[2]) : 41, 1);
    const std::filesystem::path work = std::filesystem::temp_directory_path() /
                                       ("scenara-folder-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(work);
    const std::string database = (work / "settings.db").string();

    {
        // Seeded in one transaction: the figures are of the reads, and the list is the same as
        // one written key by key.
        auto opened = SqliteSettingsStorage::Open(database);
        SettingsBatch batch(*opened.storage);
        opened.storage->Write(kAppName, "WallpaperLocation", "NoOfPaths", std::to_string(folders));
        for (int n = 1; n <= folders; ++n)
            opened.storage->Write(kAppName, "WallpaperLocation", "Path " + std::to_string(n),
                                  "/home/someone/Pictures/Holidays/" + std::to_string(n));
        batch.End();
    }

    // The load, from a freshly opened store each time, taking turns with its floor.
    std::vector<double> loads, selects;
    const auto load = [&] {
        Program fresh(database);
        const auto t0 = std::chrono::steady_clock::now();
        fresh.frm.LoadFolderList();
        loads.push_back(Milliseconds(std::chrono::steady_clock::now() - t0));
    };
    for (int run = 0; run < runs; ++run) {
        if (run % 2 == 0) {
            selects.push_back(SelectAll(database));
            load();
        } else {
            load();
            selects.push_back(SelectAll(database));
        }
    }

    Program program(database);
    FrmMain& frm = program.frm;
    HeadlessParts& parts = program.parts;
    const auto t0 = std::chrono::steady_clock::now();
    frm.LoadFolderList();
    const auto t1 = std::chrono::steady_clock::now();
    frm.ListFolders.SetListIndex(0);
    frm.CmdRemove_Click(0);
    const auto t2 = std::chrono::steady_clock::now();

    const bool ok = frm.ListFolders.ListCount() == folders - 1 &&
                    parts.dialogs.ShownBoxes().empty() &&
                    frm.ListFolders.List(0) == "/home/someone/Pictures/Holidays/2";
    const auto row = [](const char* what, const std::vector<double>& v) {
        std::printf("%-26s %8.2f %8.2f %8.2f\n", what, Quantile(v, 0.5), Quantile(v, 0.25),
                    Quantile(v, 0.75));
    };
    std::printf("folders: %d, %d rounds in turn\n", folders, runs);
    std::printf("%-26s %8s %8s %8s\n", "ms", "median", "lower q", "upper q");
    row("load of the folder list", loads);
    row("one SELECT of all keys", selects);
    std::printf("load / SELECT (medians) %.2f (goal at most 2)\n",
                Quantile(loads, 0.5) / Quantile(selects, 0.5));
    std::printf("load before the remove: %.1f ms\n", Milliseconds(t1 - t0));
    std::printf("remove entry 1: %.1f ms (goal < 1000 ms: %.3f of it)\n", Milliseconds(t2 - t1),
                Milliseconds(t2 - t1) / 1000);
    std::printf("result %s\n", ok ? "as expected" : "WRONG");
    std::filesystem::remove_all(work);
    return ok ? 0 : 1;
}
