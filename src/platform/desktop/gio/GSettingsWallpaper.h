#pragma once

#include <memory>

#include "platform/desktop/WallpaperBackend.h"

namespace scenara::desktop {

// GNOME, Unity, Pantheon: org.gnome.desktop.background picture-uri and picture-uri-dark.
std::unique_ptr<WallpaperBackend> MakeGnomeBackend();
// Budgie: the same keys, naming the file by turns by its own name and by a second name, a link
// ".NAME" beside it (budgie-wm keeps the picture of a file it has shown while it shows it).
std::unique_ptr<WallpaperBackend> MakeBudgieBackend();
// Cinnamon: org.cinnamon.desktop.background picture-uri.
std::unique_ptr<WallpaperBackend> MakeCinnamonBackend();
// MATE: org.mate.background picture-filename.
std::unique_ptr<WallpaperBackend> MakeMateBackend();

}  // namespace scenara::desktop
