#pragma once

#include <memory>
#include <string>

#include "platform/desktop/WallpaperBackend.h"

namespace scenara::desktop {

// KDE Plasma 5 and 6: a script for org.kde.plasmashell that sets Image on every desktop whose
// wallpaper plugin is org.kde.image.
std::unique_ptr<WallpaperBackend> MakePlasmaBackend();

// The script MakePlasmaBackend sends for the bitmap at `path`; empty when `path` is not absolute.
std::string PlasmaScript(const std::string& path);

}  // namespace scenara::desktop
