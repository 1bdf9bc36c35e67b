#pragma once

#include <memory>
#include <string>

#include "platform/desktop/WallpaperBackend.h"

namespace scenara::desktop {

// The root window's backend `root`, which also records each wallpaper it sets for Fluxbox, when
// Fluxbox manages the display `displayName` (empty: $DISPLAY): in ~/.fluxbox/lastwallpaper, as
// "fbsetbg -a" records it, which Fluxbox shows again when it starts or restarts (fbsetbg -z)
// instead of its style's background. Other lines of that file are kept; nothing is recorded for a
// path that the file's format cannot hold (a '|' or a line break in it).
std::unique_ptr<WallpaperBackend> WithFluxboxRecord(std::unique_ptr<WallpaperBackend> root,
                                                    std::string displayName = {});

// The line of lastwallpaper that makes `path` the wallpaper of `display` (with its screen
// number, ".0" when it names none); empty when the path cannot be recorded.
std::string FluxboxLastWallpaperLine(const std::string& path, const std::string& display);

// `contents` of lastwallpaper with `line` in place of the lines for the same display.
std::string FluxboxLastWallpaperWith(const std::string& contents, const std::string& line);

}  // namespace scenara::desktop
