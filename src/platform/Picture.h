#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace scenara {

// Gives a raster's storage without clearing it: a decoder that writes every pixel asks for no
// clearing first (resize leaves new pixels undefined; a count given with a value, as in
// assign(n, 0), sets them).
template <class T>
struct UncleanAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UncleanAllocator<U>;
    };
    UncleanAllocator() = default;
    template <class U>
    UncleanAllocator(const UncleanAllocator<U>&) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using Pixels = std::vector<std::uint32_t, UncleanAllocator<std::uint32_t>>;

inline bool operator==(const Pixels& a, const std::vector<std::uint32_t>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// A loaded raster picture: 32-bit pixels, 0xAARRGGBB, rows from the top. An empty picture has no
// pixels; it is what loading nothing gives.
struct Picture {
    int width = 0;
    int height = 0;
    Pixels pixels;
    // Put on by a loader whose LoadWatcher began showing this picture while it was loaded: the
    // watcher's own mark, kept by copies, by which it knows the picture again.
    std::shared_ptr<const void> mark;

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
