#pragma once

#include <chrono>
#include <string>

namespace scenara::desktop {

// The longest any backend may take: a desktop that has not answered by then has refused.
inline constexpr std::chrono::milliseconds kTimeLimit{5000};

// One desktop's way of showing a bitmap file as its wallpaper.
class WallpaperBackend {
  public:
    virtual ~WallpaperBackend() = default;

    // Makes the bitmap file at `path` (absolute, in the file system's own bytes) the wallpaper,
    // recorded where the desktop keeps it so that it comes back at the next login. The layout
    // (centred, tiled, zoomed) stays the desktop's own setting. Setting the path set last once
    // more shows the file's new content. Returns false when the desktop refused or did not answer
    // within kTimeLimit; never throws and never blocks longer than kTimeLimit.
    virtual bool SetWallpaper(const std::string& path) = 0;

    // A short name for messages and tests: "x11-root", "gnome", "xfce", ...
    virtual std::string Name() const = 0;
};

}  // namespace scenara::desktop
