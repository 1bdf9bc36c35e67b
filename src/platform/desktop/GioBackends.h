#pragma once

#include <memory>

#include "platform/desktop/Desktop.h"
#include "platform/desktop/WallpaperBackend.h"

// The desktops set through GIO (GSettings for GNOME, Cinnamon and MATE, xfconf for XFCE,
// plasmashell for Plasma) are made by a BackendMaker that the composition root hands to the
// wallpaper, since their libraries are not the program's own on Linux. Three makers: the one
// linked here (Windows has none; the tests, the tools and the desktops' module), the one that
// loads the desktops' module (module::MakeLoadedGioBackend) and the absent one.
namespace scenara::desktop {

// The backends of gio/ and plasma/, linked in; nullptr for a desktop they do not serve.
std::unique_ptr<WallpaperBackend> MakeLinkedGioBackend(DesktopKind kind);

// No backend for any desktop: a build without GIO, or a wallpaper that needs none of them.
std::unique_ptr<WallpaperBackend> MakeAbsentGioBackend(DesktopKind kind);

}  // namespace scenara::desktop
