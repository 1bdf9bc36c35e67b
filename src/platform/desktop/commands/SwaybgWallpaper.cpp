// Wayland compositors that draw no background of their own and have no command to set one
// (Wayfire, river, labwc, ...): the background is a layer-shell surface, drawn by a swaybg that
// we run ourselves.
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "platform/desktop/commands/CommandWallpaper.h"
#include "platform/desktop/commands/ProgramRunner.h"

namespace scenara::desktop {
namespace {

// How long a new swaybg is given to read the file and draw before the one it replaces ends. One
// that cannot (no layer shell, a file it cannot read) has ended by then.
constexpr std::chrono::milliseconds kSettle{600};

// One swaybg at a time: each change starts one that reads the file anew (so the same path shows
// its new content), and ends the one before once the new one runs; the last ends with us.
class SwaybgBackend final : public WallpaperBackend {
  public:
    bool SetWallpaper(const std::string& path) override {
        struct stat st {};
        if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode))
            return false;
        RunningProgram next;
        if (!next.Start({"swaybg", "--output", "*", "--image", path, "--mode", "fill"}) ||
            !next.RunsAfter(kSettle))
            return false;
        shown_ = std::move(next);  // ends the one before
        return true;
    }
    std::string Name() const override { return "wlroots"; }

  private:
    RunningProgram shown_;
};

}  // namespace

std::unique_ptr<WallpaperBackend> MakeSwaybgBackend() {
    return std::make_unique<SwaybgBackend>();
}

}  // namespace scenara::desktop
