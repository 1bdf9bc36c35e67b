#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "platform/Picture.h"

namespace scenara {

// A picture saver that keeps what it is given in memory, by path, for tests that need no files.
// It keeps the PictureSaver contract: the empty picture fails with 380 and leaves what was saved
// at that path before; any other picture replaces it.
class MemoryPictureSaver final : public PictureSaver {
  public:
    void SavePicture(const Picture& picture, const std::string& path) override;

    // The picture last saved at `path`, or nullptr.
    const Picture* Saved(const std::string& path) const;
    // How many saves succeeded.
    std::size_t Saves() const { return saves_; }

  private:
    std::map<std::string, Picture> pictures_;
    std::size_t saves_ = 0;
};

}  // namespace scenara
