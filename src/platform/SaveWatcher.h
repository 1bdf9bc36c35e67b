#pragma once

#include <string>

#include "platform/Picture.h"

namespace scenara {

// What a picture saver tells of each bitmap file it writes, while the picture is still at hand: a
// wallpaper that shows pixels, not a file, can start on them while the file is being written
// (desktop/ShownWhileSaved.h).
class SaveWatcher {
  public:
    virtual ~SaveWatcher() = default;

    // `picture` is about to be written to `path`. It stays valid and unchanged until Saved
    // returns, and not a moment longer: whatever reads it must be done by then.
    virtual void Saving(const Picture& picture, const std::string& path) = 0;

    // The save that Saving announced has ended: with `whole`, the file at `path` now holds the
    // picture in full (synced and in place); without, the save failed and the file is as it was.
    virtual void Saved(const std::string& path, bool whole) = 0;
};

}  // namespace scenara
