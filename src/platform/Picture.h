#pragma once

#include <algorithm>
#include <cstddef>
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

namespace picture {
class FilePieces;
}
struct Picture;

// Bitmap rows left in the file they were found in and read from it when they are wanted: a
// 24-bit bitmap file taken as it is, which then needs no copy in memory at all. What is read is
// what the file held when the picture was loaded; a file changed since then has nothing to read.
class RowsInFile {
  public:
    virtual ~RowsInFile() = default;
    // Reads `n` bytes of the picture's row `y` (counted from the top) from its byte `from` on:
    // false when the file no longer holds what it held.
    virtual bool Read(int y, std::size_t from, std::uint8_t* into, std::size_t n) const = 0;
    // The file, with `at` set to where its rows start, when they lie there as a bitmap file of
    // the picture's size lays them out (bottom-up, rows of whole words), so that they can be
    // copied as they are; else nullptr.
    virtual const picture::FilePieces* AsLaidOut(std::uint64_t& at) const = 0;
    // The picture with its rows in memory, read from the file as it is now, as loading it would
    // give it: fails as that load would (481 for a file no longer a bitmap, 7 for one cut short).
    virtual Picture InMemory() const = 0;
};

// Opaque pixels held as a 24-bit Windows bitmap holds them: blue, green and red bytes, each row
// padded to a multiple of four bytes (the last row's padding may be missing). A picture held so
// is written to a bitmap file as it is, with no pass over its pixels. The bytes belong to `owner`
// (the file they were read from, or a decoder's buffer), which copies of the picture share; or
// they are still in their file (`inFile`, with `top` null).
struct BitmapRows {
    std::shared_ptr<const void> owner;
    const std::uint8_t* top = nullptr;  // the first byte of the top row
    std::ptrdiff_t step = 0;            // from a row to the one below it (negative: bottom-up)
    std::shared_ptr<const RowsInFile> inFile;

    // Row `y` of rows in memory (top set).
    const std::uint8_t* Row(int y) const { return top + step * static_cast<std::ptrdiff_t>(y); }
    // Copies `n` bytes of row `y` from its byte `from` on into `into`, from memory or the file:
    // false when the file no longer holds them.
    bool Read(int y, std::size_t from, std::uint8_t* into, std::size_t n) const;
};

// A loaded raster picture: 32-bit pixels, 0xAARRGGBB, rows from the top; or, for a loader that
// keeps them so (PictureFileLoader::KeepBitmapRows), opaque pixels as bitmap rows, with `pixels`
// empty. An empty picture has no pixels; it is what loading nothing gives.
struct Picture {
    int width = 0;
    int height = 0;
    Pixels pixels;
    // Put on by a loader whose LoadWatcher began showing this picture while it was loaded: the
    // watcher's own mark, kept by copies, by which it knows the picture again.
    std::shared_ptr<const void> mark;
    BitmapRows rows;  // the pixels, when rows.top is set

    bool Empty() const { return width <= 0 || height <= 0; }
    bool HoldsRows() const { return rows.top != nullptr || rows.inFile != nullptr; }
    // Whether its rows are still in its file (RowsInFile): InMemory gives them in memory.
    bool RowsInItsFile() const { return rows.top == nullptr && rows.inFile != nullptr; }
    // Whether the pixels are all there for the size the picture has.
    bool Whole() const {
        return HoldsRows() ? pixels.empty()
                           : pixels.size() ==
                                 static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
    std::uint32_t At(int x, int y) const {
        if (HoldsRows()) {
            std::uint8_t p[3] = {0, 0, 0};  // black where the file no longer holds it
            rows.Read(y, 3 * static_cast<std::size_t>(x), p, 3);
            return 0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
        }
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
};

// The picture with its pixels as 32-bit values: itself when it holds them so, else a copy.
// Fails as RowsInFile::InMemory for rows in a file that can no longer be read as it was.
Picture WithPixels(const Picture& picture);
// The picture with its pixels in memory: itself unless its rows are still in its file, which are
// then read (RowsInFile::InMemory, failing as it does). Keeps the picture's mark.
Picture InMemory(const Picture& picture);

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
