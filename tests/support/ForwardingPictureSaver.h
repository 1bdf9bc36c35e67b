#pragma once

#include <string>

#include "platform/Picture.h"

namespace scenara::test {

// Passes every save on to another saver. A test subclasses it and overrides SavePicture to make
// the saves it chooses fail, throwing before it forwards, so that the saver behind (and the disk)
// is left as it was: "disk full" and "folder read-only" become ordinary tests.
class ForwardingPictureSaver : public PictureSaver {
  public:
    explicit ForwardingPictureSaver(PictureSaver& target) : target_(target) {}

    void SavePicture(const Picture& picture, const std::string& path) override {
        target_.SavePicture(picture, path);
    }

  protected:
    PictureSaver& Target() const { return target_; }

  private:
    PictureSaver& target_;
};

}  // namespace scenara::test
