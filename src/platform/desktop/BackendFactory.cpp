// The only code that names every backend's factory but the GIO desktops', which the maker it is
// handed makes: the rest of the wallpaper layer (and its tests) links without the backends it
// does not use.
#include "platform/desktop/DesktopWallpaper.h"
#include "platform/desktop/commands/CommandWallpaper.h"
#include "platform/desktop/x11/X11Root.h"

namespace scenara::desktop {

std::unique_ptr<WallpaperBackend> MakeBackend(DesktopKind kind, PictureLoader& loader,
                                              BackendMaker gio) {
    switch (kind) {
        case DesktopKind::None:
            return nullptr;
        case DesktopKind::X11Root:
            return MakeX11RootBackend(loader);
        case DesktopKind::Gnome:
        case DesktopKind::Cinnamon:
        case DesktopKind::Mate:
        case DesktopKind::Xfce:
        case DesktopKind::Plasma:
            return gio(kind);
        case DesktopKind::Lxqt:
            return MakeLxqtBackend();
        case DesktopKind::Lxde:
            return MakeLxdeBackend();
        case DesktopKind::Sway:
            return MakeSwayBackend();
        case DesktopKind::Hyprland:
            return MakeHyprlandBackend();
    }
    return nullptr;
}

DesktopWallpaper::DesktopWallpaper(PictureLoader& loader, BackendMaker gio)
    : DesktopWallpaper(
          [] { return ReadSessionFacts(); },
          [&loader, gio](DesktopKind kind) { return MakeBackend(kind, loader, gio); }) {}

}  // namespace scenara::desktop
