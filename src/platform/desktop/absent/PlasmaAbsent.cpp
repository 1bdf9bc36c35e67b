// Built in place of plasma/ without GIO: KDE Plasma sessions are not served.
#include "platform/desktop/plasma/PlasmaWallpaper.h"

namespace scenara::desktop {

std::unique_ptr<WallpaperBackend> MakePlasmaBackend() {
    return nullptr;
}

}  // namespace scenara::desktop
