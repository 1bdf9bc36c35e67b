#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scenara {

// A loaded raster picture: 32-bit pixels, 0xAARRGGBB, rows from the top. An empty picture has no
// pixels; it is what loading nothing gives.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    bool Empty() const { return width <= 0 || height <= 0; }
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Reads a picture file. The format is found from the file's content, never from its name.
class PictureLoader {
  public:
    virtual ~PictureLoader() = default;

    // Loads the picture at `path` (the empty path loads the empty picture): a Windows bitmap (also
    // run-length encoded), an icon, a metafile, an enhanced metafile, a GIF or a JPEG file. Fails
    // with RuntimeError 481 when the file exists and is readable but is in none of these formats
    // (or is damaged beyond use); with 53 when no file is there; with 75 when the path names a
    // folder or a file that cannot be read.
    virtual Picture LoadPicture(const std::string& path) = 0;
};

// Writes pictures as Windows bitmap files.
class PictureSaver {
  public:
    virtual ~PictureSaver() = default;

    // Writes `picture` to `path` as a Windows bitmap, replacing a file of that name atomically: a
    // failure leaves any earlier file whole. Fails with RuntimeError 380 ("Invalid property
    // value") for the empty picture, writing nothing, and with 75 (or 61 for a full disk) when the
    // file cannot be written.
    virtual void SavePicture(const Picture& picture, const std::string& path) = 0;

    // The file that takes the bitmap meant for `path` when its folder cannot be written: one file
    // per folder, in a folder of the program's own, the same for the same folder every time.
    // Empty when the saver has no such place.
    virtual std::string StandInPath(const std::string& path) {
        (void)path;
        return {};
    }
};

}  // namespace scenara
