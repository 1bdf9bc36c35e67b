#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Picture.h"
#include "platform/Screen.h"

namespace scenara {

// A picture being loaded that its loader can also make smaller, and sooner than whole: given
// the sizes of the areas it is to fill, the picture at the smallest size the decoder can make
// that still covers each of them without enlarging; at its own size when no smaller one does
// (made apart from the load's own, so that the screen need not wait for the whole load); the
// empty picture when no area is given. It holds what it needs, may be called at any time on any
// thread, and fails as loading does.
using ReducedPicture = std::function<Picture(const std::vector<ScreenSize>& areas)>;

// Told by a picture loader of each picture that it can also make smaller: a wallpaper that
// shows pixels can put the picture on the screen from the small one while the whole one is still
// being decoded for the bitmap file.
class LoadWatcher {
  public:
    virtual ~LoadWatcher() = default;

    // The picture at `path` is being loaded; `reduced` makes it smaller. Returns a mark for the
    // loaded picture, or nullptr: the loader puts it on the picture it gives (Picture::mark), by
    // which the watcher knows the picture again when it is saved (SaveWatcher). Never throws.
    virtual std::shared_ptr<const void> Loading(const std::string& path,
                                                const ReducedPicture& reduced) = 0;
};

}  // namespace scenara
