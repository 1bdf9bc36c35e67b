#pragma once

#include <memory>

#include "platform/desktop/WallpaperBackend.h"

namespace scenara::desktop {

// GNOME, Unity, Budgie, Pantheon: org.gnome.desktop.background picture-uri and picture-uri-dark.
std::unique_ptr<WallpaperBackend> MakeGnomeBackend();
// Cinnamon: org.cinnamon.desktop.background picture-uri.
std::unique_ptr<WallpaperBackend> MakeCinnamonBackend();
// MATE: org.mate.background picture-filename.
std::unique_ptr<WallpaperBackend> MakeMateBackend();

}  // namespace scenara::desktop
