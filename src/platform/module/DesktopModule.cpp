// The GIO desktops' module.
#include "platform/desktop/gio/GSettingsWallpaper.h"
#include "platform/desktop/gio/XfceWallpaper.h"
#include "platform/desktop/plasma/PlasmaWallpaper.h"
#include "platform/module/Modules.h"

namespace {

// The program sends the backend as a number, so both sides must agree on the order of Backend.
// Reordering it leaves the size of DesktopModule unchanged; only a new kModuleVersion would tell
// the two apart.
std::unique_ptr<scenara::desktop::WallpaperBackend> MakeBackend(int which) {
    using namespace scenara;
    switch (which) {
        case module::Gnome:
            return desktop::MakeGnomeBackend();
        case module::Cinnamon:
            return desktop::MakeCinnamonBackend();
        case module::Mate:
            return desktop::MakeMateBackend();
        case module::Xfce:
            return desktop::MakeXfceBackend();
        case module::Plasma:
            return desktop::MakePlasmaBackend();
        default:
            return nullptr;
    }
}

}  // namespace

// The macro supplies the version and size ahead of this entry.
SCENARA_MODULE_ENTRY(DesktopModule, scenara_desktop_module, MakeBackend)
