// Loading a full folder list of 32767 folders and removing its first entry, against the real
// settings database in a temporary folder (on the disk of $TMPDIR). Prints milliseconds; the goal
// for each is under one second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/FrmMain.h"
#include "platform/frontend/headless/HeadlessParts.h"
#include "platform/frontend/headless/HeadlessShell.h"
#include "platform/frontend/headless/MemoryPictureSaver.h"
#include "platform/picture/Codecs.h"
#include "platform/picture/PictureFile.h"
#include "platform/system/sqlite/SqliteSettingsStorage.h"

using namespace scenara;

namespace {

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int folders = argc > 1 ? std::atoi(argv[1]) : 32767;
    const std::filesystem::path work = std::filesystem::temp_directory_path() /
                                       ("scenara-folder-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(work);
    const std::string database = (work / "settings.db").string();

    {
        auto opened = SqliteSettingsStorage::Open(database);
        opened.storage->Write(kAppName, "WallpaperLocation", "NoOfPaths", std::to_string(folders));
        for (int n = 1; n <= folders; ++n)
            opened.storage->Write(kAppName, "WallpaperLocation", "Path " + std::to_string(n),
                                  "/home/someone/Pictures/Holidays/" + std::to_string(n));
    }

    auto opened = SqliteSettingsStorage::Open(database);
    HeadlessParts parts;
    picture::PictureFileLoader loader{picture::LinkedCodecs()};
    MemoryPictureSaver saver;
    RecordingWallpaper wallpaper;
    FrmMain frm(parts.With(*opened.storage, loader, saver, wallpaper));

    const auto t0 = std::chrono::steady_clock::now();
    frm.LoadFolderList();
    const auto t1 = std::chrono::steady_clock::now();
    frm.ListFolders.SetListIndex(0);
    frm.CmdRemove_Click(0);
    const auto t2 = std::chrono::steady_clock::now();

    const bool ok = frm.ListFolders.ListCount() == folders - 1 &&
                    parts.dialogs.ShownBoxes().empty() &&
                    frm.ListFolders.List(0) == "/home/someone/Pictures/Holidays/2";
    std::printf("folders: %d\n", folders);
    std::printf("load: %.1f ms (goal < 1000 ms: %.3f of it)\n", Milliseconds(t1 - t0),
                Milliseconds(t1 - t0) / 1000);
    std::printf("remove entry 1: %.1f ms (goal < 1000 ms: %.3f of it)\n", Milliseconds(t2 - t1),
                Milliseconds(t2 - t1) / 1000);
    std::printf("result %s\n", ok ? "as expected" : "WRONG");
    std::filesystem::remove_all(work);
    return ok ? 0 : 1;
}
