#pragma once

#include <string>

#include "platform/Picture.h"

namespace scenara::picture {

// Writes pictures as 24-bit, uncompressed, bottom-up Windows bitmaps with a 40-byte header, the
// form every reader accepts; transparent pixels are composed onto black. The bitmap goes to a
// hidden temporary file in the target's folder, streamed row by row from the picture, and is
// synced and renamed over the target only when whole: a failed save leaves the earlier file as
// it was and no temporary file.
class BitmapSaver final : public PictureSaver {
  public:
    // As PictureSaver says: 380 for the empty picture, 61 when the disk is full (or the file
    // would be too large for it), 75 for any other failure to write.
    void SavePicture(const Picture& picture, const std::string& path) override;
};

}  // namespace scenara::picture
