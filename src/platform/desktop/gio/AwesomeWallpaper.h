#pragma once

#include <memory>
#include <string>

#include "platform/desktop/WallpaperBackend.h"

namespace scenara::desktop {

// awesome, where the root window's backend draws each wallpaper and this one is told of it after.
// awesome's configuration paints its theme's wallpaper whenever awesome starts, restarts
// included, so once a wallpaper is set its service on the session bus (org.awesomewm.awful,
// awful.remote) is watched: each time
// another awesome takes the name, it is told to paint the last wallpaper itself, and then of
// each later one. The watch runs
// on the thread's default main context, which the program's event loop runs.
// Its SetWallpaper only records the path and starts the watch; it succeeds.
std::unique_ptr<WallpaperBackend> MakeAwesomeWatch();

// The Lua code that makes `path` ours in awesome (scenara_wallpaper) and, with `paint`, paints
// it on every screen, filling it, now and after every change of a screen's geometry: the path as
// a Lua string of decimal escapes only, so that no byte of it can end the string.
std::string AwesomeWallpaperCode(const std::string& path, bool paint);

}  // namespace scenara::desktop
