#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Picture.h"

namespace scenara::desktop {

// The step that shows the wallpaper while it is being saved, for a backend that shows pixels
// rather than handing the desktop a file. As the picture saver writes the bitmap (SaveWatcher),
// the picture it holds is shown on a thread of its own; once the file is saved whole, the
// wallpaper call for that path has nothing left to do as long as the file is still the one saved
// (its device, inode, size and modification time unchanged). The change's order in
// ApplySelectedPicture stays load, save, set: the setting is done early, by the saving.
class ShownWhileSaved {
  public:
    // Shows a picture; false when it could not be shown. Runs on a thread of its own.
    using Show = std::function<bool(const Picture& picture)>;

    explicit ShownWhileSaved(Show show);
    ~ShownWhileSaved();  // waits for a showing that has not ended
    ShownWhileSaved(const ShownWhileSaved&) = delete;
    ShownWhileSaved& operator=(const ShownWhileSaved&) = delete;

    // A picture being loaded is shown by `show`, from a smaller one its loader makes, on a thread
    // of its own. Returns the mark for the loaded picture (Picture::mark, LoadWatcher), or
    // nullptr when it cannot be shown that way. Forgets what was shown before. Never throws.
    std::shared_ptr<const void> ShowingLoaded(std::function<bool()> show);

    // `picture` is about to be saved as `path`: it is shown now, and must stay valid until Saved.
    // Forgets what an earlier save showed. A picture that carries the mark of the one shown as it
    // was loaded is not shown again, unless showing it then failed; that showing, when it is
    // still going on, is not waited for here: the file is written meanwhile, and Saved shows the
    // picture should it fail. Never throws.
    void Saving(const Picture& picture, const std::string& path);
    // The save has ended (`whole`: the file holds the picture in full): waits for the showing,
    // and keeps it only when it was shown and the file is whole at `path`. A picture shown from
    // its load is kept for another save of it until the wallpaper call.
    void Saved(const std::string& path, bool whole);

    // Whether the picture shown while saving is what the file at `path` holds now, so that
    // showing the file again would show the same. Answers once: what was shown is forgotten,
    // and the next call is false for every path until the next save.
    bool AlreadyShows(const std::string& path);

  private:
    struct Showing;

    Show show_;
    std::unique_ptr<Showing> showing_;
};

}  // namespace scenara::desktop
