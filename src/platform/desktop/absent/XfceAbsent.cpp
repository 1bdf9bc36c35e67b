// Built in place of gio/XfceWallpaper.cpp without GIO or without X11 (XFCE's monitors are read
// through RandR): XFCE sessions are not served.
#include "platform/desktop/gio/XfceWallpaper.h"

namespace scenara::desktop {

std::unique_ptr<WallpaperBackend> MakeXfceBackend() {
    return nullptr;
}

}  // namespace scenara::desktop
