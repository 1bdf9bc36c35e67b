#pragma once

#include <memory>

#include "platform/desktop/WallpaperBackend.h"

namespace scenara::desktop {

// Desktops whose wallpaper is set by one of their own programs.
std::unique_ptr<WallpaperBackend> MakeLxqtBackend();      // pcmanfm-qt --set-wallpaper
std::unique_ptr<WallpaperBackend> MakeLxdeBackend();      // pcmanfm --set-wallpaper
std::unique_ptr<WallpaperBackend> MakeSwayBackend();      // swaymsg output * bg <path> fill
std::unique_ptr<WallpaperBackend> MakeHyprlandBackend();  // hyprctl hyprpaper
// A swaybg of our own (swaybg -i <path> -m fill), one at a time, ended with the backend.
std::unique_ptr<WallpaperBackend> MakeSwaybgBackend();

}  // namespace scenara::desktop
