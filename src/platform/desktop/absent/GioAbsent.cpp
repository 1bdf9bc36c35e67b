// Built in place of gio/ when the program is built without GIO: the desktops whose settings live
// behind GSettings are not served, and the session bus is not asked.
#include "platform/desktop/Desktop.h"
#include "platform/desktop/gio/AwesomeWallpaper.h"
#include "platform/desktop/gio/EnlightenmentWallpaper.h"
#include "platform/desktop/gio/GSettingsWallpaper.h"

namespace scenara::desktop {

std::unique_ptr<WallpaperBackend> MakeGnomeBackend() {
    return nullptr;
}
std::unique_ptr<WallpaperBackend> MakeBudgieBackend() {
    return nullptr;
}
std::unique_ptr<WallpaperBackend> MakeCinnamonBackend() {
    return nullptr;
}
std::unique_ptr<WallpaperBackend> MakeMateBackend() {
    return nullptr;
}

// Without the bus, awesome is served as any other window manager.
std::unique_ptr<WallpaperBackend> MakeAwesomeBackend(std::unique_ptr<WallpaperBackend> root) {
    return root;
}

std::unique_ptr<WallpaperBackend> MakeEnlightenmentBackend() {
    return nullptr;
}

std::string SessionBusAddress() {
    return {};
}

std::vector<std::string> ListBusNames(const std::string&, std::chrono::milliseconds) {
    return {};
}

}  // namespace scenara::desktop
