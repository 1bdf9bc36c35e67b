// One random change over the folders given, as the program makes it: both walks over the folder
// list, the draw and the selection, on the real file system. The apply at its end is left out
// (a loader that has nothing to load). Prints each change's milliseconds, one a line.
//
//   change_draw <runs> <folder>...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/FrmMain.h"
#include "platform/Clock.h"
#include "platform/RuntimeError.h"
#include "platform/frontend/headless/HeadlessParts.h"
#include "platform/frontend/headless/HeadlessShell.h"
#include "platform/frontend/headless/MemoryPictureSaver.h"
#include "platform/system/portable/ClockSeededRandom.h"
#include "platform/system/portable/SystemClock.h"

using namespace scenara;

namespace {

class NothingToLoad final : public PictureLoader {
  public:
    Picture LoadPicture(const std::string&) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <runs> <folder>...\n", argv[0]);
        return 64;
    }
    const int runs = std::atoi(argv[1]);
    MemorySettingsStorage settings;
    settings.Write(kAppName, "WallpaperLocation", "NoOfPaths", std::to_string(argc - 2));
    for (int i = 2; i < argc; ++i)
        settings.Write(kAppName, "WallpaperLocation", "Path " + std::to_string(i - 1), argv[i]);

    HeadlessParts parts;
    SystemClock systemClock;
    NothingToLoad loader;
    MemoryPictureSaver saver;
    RecordingWallpaper wallpaper;
    ClockSeededRandom random(systemClock);
    FrmMain frm(parts.With(settings, loader, saver, wallpaper, &random));
    frm.LoadFolderList();

    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        frm.CmdChange_Click();
        const auto t1 = std::chrono::steady_clock::now();
        std::printf("%.3f %s\n", std::chrono::duration<double, std::milli>(t1 - t0).count(),
                    frm.lstFile.FileName().c_str());
    }
    return 0;
}
