// The only code that names every backend's factory: the rest of the wallpaper layer (and its
// tests) links without the backends it does not use.
#include "platform/desktop/DesktopWallpaper.h"
#include "platform/desktop/commands/CommandWallpaper.h"
#include "platform/desktop/gio/AwesomeWallpaper.h"
#include "platform/desktop/gio/EnlightenmentWallpaper.h"
#include "platform/desktop/gio/GSettingsWallpaper.h"
#include "platform/desktop/gio/XfceWallpaper.h"
#include "platform/desktop/plasma/PlasmaWallpaper.h"
#include "platform/desktop/x11/FluxboxWallpaper.h"
#include "platform/desktop/x11/X11Root.h"

namespace scenara::desktop {

std::unique_ptr<WallpaperBackend> MakeBackend(DesktopKind kind, PictureLoader& loader) {
    switch (kind) {
        case DesktopKind::None:
            return nullptr;
        case DesktopKind::X11Root:
            return WithFluxboxRecord(MakeX11RootBackend(loader));
        case DesktopKind::Gnome:
            return MakeGnomeBackend();
        case DesktopKind::Budgie:
            return MakeBudgieBackend();
        case DesktopKind::Cinnamon:
            return MakeCinnamonBackend();
        case DesktopKind::Mate:
            return MakeMateBackend();
        case DesktopKind::Xfce:
            return MakeXfceBackend();
        case DesktopKind::Plasma:
            return MakePlasmaBackend();
        case DesktopKind::Lxqt:
            return MakeLxqtBackend();
        case DesktopKind::Lxde:
            return MakeLxdeBackend();
        case DesktopKind::Sway:
            return MakeSwayBackend();
        case DesktopKind::Hyprland:
            return MakeHyprlandBackend();
        case DesktopKind::Wlroots:
            return MakeSwaybgBackend();
        case DesktopKind::Awesome:
            return MakeAwesomeBackend(MakeX11RootBackend(loader));
        case DesktopKind::Enlightenment:
            return MakeEnlightenmentBackend();
    }
    return nullptr;
}

DesktopWallpaper::DesktopWallpaper(PictureLoader& loader)
    : DesktopWallpaper([] { return ReadSessionFacts(); },
                       [&loader](DesktopKind kind) { return MakeBackend(kind, loader); }) {}

}  // namespace scenara::desktop
