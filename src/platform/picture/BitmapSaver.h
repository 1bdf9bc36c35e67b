#pragma once

#include <string>

#include "platform/Picture.h"
#include "platform/SaveWatcher.h"

namespace scenara::picture {

// Writes pictures as 24-bit, uncompressed, bottom-up Windows bitmaps with a 40-byte header, the
// form every reader accepts; transparent pixels are composed onto black. The bitmap goes to a
// temporary file in the target's folder (ReplacementFile), streamed row by row from the picture,
// and is synced and renamed over the target only when whole: a failed save, or one cut short by a
// crash, leaves the earlier file as it was and no temporary file. Rows left in their file
// (RowsInFile) are copied from it, by the system where they lie as the bitmap's own; a file
// changed since its load is saved as it is now, as loading it now would give it, and a file that
// is no longer such a bitmap fails the save with 75. A watcher, when given, is told of each save
// that gets as far as writing (not of one refused at once for its picture); of the second one
// too, with its own picture, when the file had changed.
class BitmapSaver final : public PictureSaver {
  public:
    explicit BitmapSaver(SaveWatcher* watcher = nullptr) : watcher_(watcher) {}

    // As PictureSaver says: 380 for the empty picture, 61 when the disk is full (or the file
    // would be too large for it), 75 for any other failure to write, or to read rows left in a
    // file that no longer holds a bitmap.
    void SavePicture(const Picture& picture, const std::string& path) override;
    // In the user's cache (CacheFolder), named after the folder of `path`: its last part, made
    // tame, and a hash of the whole folder text, "Pictures-0123456789abcdef.bmp".
    std::string StandInPath(const std::string& path) override;

  private:
    SaveWatcher* watcher_;
};

}  // namespace scenara::picture
