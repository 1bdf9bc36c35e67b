// GIF files through giflib's record interface: the first frame, with its transparent colour, on
// a canvas the size of the logical screen, grown to hold the frame where it reaches past the
// screen. Outside the frame the canvas is transparent. An index with no colour in the frame's
// colour table (or in any, when the file has none) is opaque black.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"

namespace scenara::picture {
namespace {

struct Source {
    Bytes file;
    std::size_t pos = 0;
};

int ReadSource(GifFileType* gif, GifByteType* to, int length) {
    auto* source = static_cast<Source*>(gif->UserData);
    if (length <= 0)
        return 0;
    const std::size_t n =
        std::min(static_cast<std::size_t>(length), source->file.size - source->pos);
    std::memcpy(to, source->file.data + source->pos, n);
    source->pos += n;
    return static_cast<int>(n);
}

class GifReader {
  public:
    explicit GifReader(Source& source) {
        int error = 0;
        gif_ = DGifOpen(&source, ReadSource, &error);
        if (!gif_)
            err::raise(error == D_GIF_ERR_NOT_ENOUGH_MEM ? err::OutOfMemory : err::InvalidPicture);
    }
    ~GifReader() {
        int error = 0;
        DGifCloseFile(gif_, &error);
    }
    GifReader(const GifReader&) = delete;
    GifReader& operator=(const GifReader&) = delete;
    GifFileType* operator->() const { return gif_; }
    operator GifFileType*() const { return gif_; }

  private:
    GifFileType* gif_;
};

void Check(int result) {
    if (result == GIF_ERROR)
        err::raise(err::InvalidPicture);
}

// The most pixels one byte of LZW data can stand for: a code takes at least one bit and a table
// entry spells at most 4096 pixels. A frame larger than its data allows is a lie.
constexpr std::uint64_t kMostPixelsPerByte = 8 * 4096;

using Palette = std::array<std::uint32_t, 256>;

Palette MakePalette(const ColorMapObject* map, int transparent) {
    Palette palette;
    palette.fill(0xFF000000u);
    const int count = map ? std::min(map->ColorCount, 256) : 0;
    for (int i = 0; i < count; ++i) {
        const GifColorType& c = map->Colors[i];
        palette[i] = 0xFF000000u | std::uint32_t{c.Red} << 16 | std::uint32_t{c.Green} << 8 |
                     std::uint32_t{c.Blue};
    }
    if (transparent >= 0 && transparent < 256)
        palette[transparent] = 0;
    return palette;
}

// The frame's rows in the order the file stores them: interlaced frames in four passes.
std::vector<int> RowOrder(int height, bool interlaced) {
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
    return rows;
}

// The canvas: the logical screen, grown to hold the frame.
struct Canvas {
    std::int64_t width, height;
};

Canvas CanvasFor(const GifFileType* gif, int left, int top, int width, int height) {
    const Canvas canvas{std::max<std::int64_t>(gif->SWidth, std::int64_t{left} + width),
                        std::max<std::int64_t>(gif->SHeight, std::int64_t{top} + height)};
    if (static_cast<std::uint64_t>(canvas.width) * static_cast<std::uint64_t>(canvas.height) >
        kMaxPixels)
        err::raise(err::OutOfMemory);
    return canvas;
}

// Judges the frame's extents from its descriptor before giflib reads on, which may refuse what
// follows a bomb's descriptor as damaged.
void CheckExtents(const GifFileType* gif, const Source& source) {
    if (source.file.size - source.pos < 8)
        return;
    const std::uint8_t* d = source.file.data + source.pos;
    auto u16 = [d](int at) { return d[at] | d[at + 1] << 8; };
    CanvasFor(gif, u16(0), u16(2), u16(4), u16(6));
}

Picture DecodeFrame(GifFileType* gif, const Source& source, int transparent) {
    const GifImageDesc& frame = gif->Image;
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0)
        err::raise(err::InvalidPicture);
    const auto [width, height] = CanvasFor(gif, frame.Left, frame.Top, frame.Width, frame.Height);
    const std::uint64_t framePixels =
        static_cast<std::uint64_t>(frame.Width) * static_cast<std::uint64_t>(frame.Height);
    if (framePixels / kMostPixelsPerByte > source.file.size - source.pos)
        err::raise(err::OutOfMemory);

    Picture picture = AllocatePicture(width, height);
    const Palette palette =
        MakePalette(frame.ColorMap ? frame.ColorMap : gif->SColorMap, transparent);
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    bool anyRow = false;
    for (const int y : RowOrder(frame.Height, frame.Interlace)) {
        // A frame cut short keeps the rows read so far; the rest stays transparent.
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
            if (!anyRow)
                err::raise(err::InvalidPicture);
            break;
        }
        anyRow = true;
        std::uint32_t* out =
            picture.pixels.data() +
            static_cast<std::size_t>(frame.Top + y) * static_cast<std::size_t>(width) + frame.Left;
        for (const GifPixelType index : line) *out++ = palette[index];
    }
    return picture;
}

}  // namespace

Picture DecodeGif(Bytes file) {
    if (file.data == nullptr)
        err::raise(err::InvalidPicture);
    Source source{file};
    GifReader gif(source);
    if (static_cast<std::uint64_t>(gif->SWidth) * static_cast<std::uint64_t>(gif->SHeight) >
        kMaxPixels)
        err::raise(err::OutOfMemory);

    int transparent = NO_TRANSPARENT_COLOR;  // from the graphic control block before the frame
    for (;;) {
        GifRecordType type;
        Check(DGifGetRecordType(gif, &type));
        if (type == IMAGE_DESC_RECORD_TYPE) {
            CheckExtents(gif, source);
            Check(DGifGetImageDesc(gif));
            return DecodeFrame(gif, source, transparent);
        }
        if (type != EXTENSION_RECORD_TYPE)
            err::raise(err::InvalidPicture);  // no frame at all
        int code = 0;
        GifByteType* block = nullptr;
        Check(DGifGetExtension(gif, &code, &block));
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4) {
            GraphicsControlBlock control;
            if (DGifExtensionToGCB(4, block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
        }
        while (block) Check(DGifGetExtensionNext(gif, &block));
    }
}

}  // namespace scenara::picture
