/*
 * Maps the detected desktop kind to the factory for its backend through a single switch, which
 * keeps no state and makes a fresh object on each call. The caller owns what comes back.
 */
#include "platform/desktop/GioBackends.h"

#include "platform/desktop/gio/AwesomeWallpaper.h"
#include "platform/desktop/gio/EnlightenmentWallpaper.h"
#include "platform/desktop/gio/GSettingsWallpaper.h"
#include "platform/desktop/gio/XfceWallpaper.h"
#include "platform/desktop/plasma/PlasmaWallpaper.h"

namespace scenara::desktop {

std::unique_ptr<WallpaperBackend> MakeLinkedGioBackend(DesktopKind kind) {
    switch (kind) {
        case DesktopKind::Gnome:
            return MakeGnomeBackend();
        case DesktopKind::Budgie:
            return MakeBudgieBackend();
        case DesktopKind::Enlightenment:
            return MakeEnlightenmentBackend();
        case DesktopKind::Awesome:
            return MakeAwesomeWatch();
        case DesktopKind::Cinnamon:
            return MakeCinnamonBackend();
        case DesktopKind::Mate:
            return MakeMateBackend();
        case DesktopKind::Xfce:
            return MakeXfceBackend();
        case DesktopKind::Plasma:
            return MakePlasmaBackend();
        // A kind with no case above gives a null pointer, so the result has to be tested before
        // use.
        default:
            return nullptr;
    }
}

}  // namespace scenara::desktop
