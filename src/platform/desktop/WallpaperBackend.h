#pragma once

#include <chrono>
#include <string>

#include "platform/LoadWatcher.h"
#include "platform/Picture.h"
#include "platform/SaveWatcher.h"

namespace scenara::desktop {

// The longest any backend may take: a desktop that has not answered by then has refused.
inline constexpr std::chrono::milliseconds kTimeLimit{5000};

// One desktop's way of showing a bitmap file as its wallpaper; it may watch the pictures' loads
// and the bitmap's saves.
class WallpaperBackend : public SaveWatcher, public LoadWatcher {
  public:
    ~WallpaperBackend() override = default;

    // Makes the bitmap file at `path` (absolute, in the file system's own bytes) the wallpaper,
    // recorded where the desktop keeps it so that it comes back at the next login. The layout
    // (centred, tiled, zoomed) stays the desktop's own setting. Setting the path set last once
    // more shows the file's new content. Returns false when the desktop refused or did not answer
    // within kTimeLimit; never throws and never blocks longer than kTimeLimit.
    virtual bool SetWallpaper(const std::string& path) = 0;

    // The picture is about to be saved as the bitmap at `path`, and is valid until Saved returns.
    // A backend that shows pixels rather than handing the desktop a file may show it now, while
    // the file is written; SetWallpaper(path) then has nothing left to do as long as the file is
    // still the one saved. Neither throws; by default both do nothing.
    void Saving(const Picture& picture, const std::string& path) override {
        (void)picture;
        (void)path;
    }
    void Saved(const std::string& path, bool whole) override {
        (void)path;
        (void)whole;
    }
    // A picture being loaded that can be made smaller: a backend that shows pixels may show the
    // small one at once, and know the whole picture by the mark it returns when it is saved. By
    // default nothing is done.
    std::shared_ptr<const void> Loading(const std::string& path,
                                        const ReducedPicture& reduced) override {
        (void)path;
        (void)reduced;
        return nullptr;
    }

    // A short name for messages and tests: "x11-root", "gnome", "xfce", ...
    virtual std::string Name() const = 0;
};

}  // namespace scenara::desktop
