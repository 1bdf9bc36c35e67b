/*
 * Keeps saved pictures in a map by path and counts the saves.
 */
#include "platform/frontend/headless/MemoryPictureSaver.h"

#include "platform/RuntimeError.h"

namespace scenara {

void MemoryPictureSaver::SavePicture(const Picture& picture, const std::string& path) {
    if (picture.Empty())
        err::raise(err::InvalidPropertyValue);
    pictures_[path] = picture;
    ++saves_;
}

// The pointer stays valid while other paths are saved; saving to the same path changes the picture
// behind it.
const Picture* MemoryPictureSaver::Saved(const std::string& path) const {
    const auto it = pictures_.find(path);
    return it == pictures_.end() ? nullptr : &it->second;
}

}  // namespace scenara
