// GIF files through giflib's record interface: the first frame, with its transparent colour, on
// a canvas the size of the logical screen, grown to hold the frame where it reaches past the
// screen. Outside the frame the canvas is transparent. An index with no colour in the frame's
// colour table (or in any, when the file has none) is opaque black.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"

namespace scenara::picture {
namespace {

// The file as giflib reads it. giflib refuses an LZW code size above 8, which other readers
// take; for such a frame it is shown a code size of 8 (at `maskedAt`) so that it reads the
// frame's descriptor, and the frame's data is then decoded here.
struct Source {
    Bytes file;
    std::size_t pos = 0;
    std::size_t maskedAt = SIZE_MAX;
};

int ReadSource(GifFileType* gif, GifByteType* to, int length) {
    auto* source = static_cast<Source*>(gif->UserData);
    if (length <= 0)
        return 0;
    const std::size_t n =
        std::min(static_cast<std::size_t>(length), source->file.size - source->pos);
    std::memcpy(to, source->file.data + source->pos, n);
    if (source->maskedAt >= source->pos && source->maskedAt - source->pos < n)
        to[source->maskedAt - source->pos] = 8;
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

// LZW codes are 1 + the minimum code size bits wide at first and 12 at most.
constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits;

// The most pixels that `bytes` bytes of LZW data of code size `codeSize` can spell. Each code
// after a clear spells at most one pixel more than the one before (the longest entry grows by
// one a code) and no entry is longer than the table is large; a code takes more bits as the
// table fills. No clear code helps: after one, codes are short again but so are the entries.
std::uint64_t MostPixels(int codeSize, std::uint64_t bytes) {
    const std::uint64_t clear = std::uint64_t{1} << codeSize;
    std::uint64_t bits = 8 * bytes, pixels = 0;
    for (std::uint64_t k = 0; k < kTableSize; ++k) {
        // Before code k the table holds clear + 1 + k entries; the width is counted as if it
        // grew a code late, which can only raise the bound.
        const int width =
            std::clamp(static_cast<int>(std::bit_width(clear + k)), codeSize + 1, kMaxCodeBits);
        if (bits < static_cast<std::uint64_t>(width))
            return pixels;
        bits -= static_cast<std::uint64_t>(width);
        pixels += k + 1;
    }
    return pixels + bits / kMaxCodeBits * kTableSize;
}

// A frame and its canvas may be larger than the frame's data can spell by this many pixels: a
// small frame on a larger screen is transparent around it, and what giflib makes of data too
// short for a small frame is left to it.
constexpr std::uint64_t kFreePixels = std::uint64_t{1} << 24;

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
// follows a bomb's descriptor as damaged. Gives the frame's LZW code size, 0 when the file ends
// before it, and masks a code size above 8 from giflib.
int CheckDescriptor(const GifFileType* gif, Source& source) {
    if (source.file.size - source.pos < 9)
        return 0;
    const std::uint8_t* d = source.file.data + source.pos;
    auto u16 = [d](int at) { return d[at] | d[at + 1] << 8; };
    CanvasFor(gif, u16(0), u16(2), u16(4), u16(6));
    const std::size_t table = d[8] & 0x80 ? std::size_t{3} << ((d[8] & 7) + 1) : 0;
    const std::size_t at = source.pos + 9 + table;
    if (at >= source.file.size)
        return 0;
    const int codeSize = source.file.data[at];
    if (codeSize > 8 && codeSize < kMaxCodeBits)
        source.maskedAt = at;
    return codeSize;
}

// Reads LZW codes from the data sub-blocks that follow a frame's code size.
class CodeReader {
  public:
    CodeReader(Bytes file, std::size_t pos) : file_(file), pos_(pos) {}

    // The next code of `width` bits; -1 at the end of the data.
    int Read(int width) {
        while (count_ < width) {
            if (blockLeft_ == 0) {
                if (pos_ >= file_.size || file_.data[pos_] == 0)
                    return -1;
                blockLeft_ = file_.data[pos_++];
                continue;
            }
            if (pos_ >= file_.size)
                return -1;
            bits_ |= std::uint32_t{file_.data[pos_++]} << count_;
            count_ += 8;
            --blockLeft_;
        }
        const int code = static_cast<int>(bits_ & ((1u << width) - 1));
        bits_ >>= width;
        count_ -= width;
        return code;
    }

  private:
    Bytes file_;
    std::size_t pos_;
    std::size_t blockLeft_ = 0;
    std::uint32_t bits_ = 0;
    int count_ = 0;
};

// Decodes the LZW data of a frame whose code size giflib does not take, a line at a time.
// Indices past the colour table's 256 entries come out as they are.
class LzwDecoder {
  public:
    // `pos` is where the code size is.
    LzwDecoder(Bytes file, std::size_t pos, int codeSize)
        : reader_(file, pos + 1),
          codeSize_(codeSize),
          clear_(1 << codeSize),
          width_(codeSize + 1),
          next_(clear_ + 2),
          prefix_(kTableSize),
          suffix_(kTableSize) {
        pending_.reserve(kTableSize);
    }

    // Fills `line`; false when the data ends or breaks off first.
    bool Line(std::vector<std::uint16_t>& line) {
        for (std::uint16_t& index : line) {
            if (pending_.empty() && !Spell())
                return false;
            index = pending_.back();
            pending_.pop_back();
        }
        return true;
    }

  private:
    // Puts the pixels of the next code into pending_, last first; false at the end.
    bool Spell() {
        for (;;) {
            const int code = reader_.Read(width_);
            if (code < 0 || code == clear_ + 1)
                return false;
            if (code == clear_) {
                width_ = codeSize_ + 1;
                next_ = clear_ + 2;
                previous_ = -1;
                continue;
            }
            if (previous_ < 0) {
                if (code > clear_)
                    return false;  // nothing to refer to yet
                first_ = static_cast<std::uint16_t>(code);
                pending_.push_back(first_);
                previous_ = code;
                return true;
            }
            int walk = code;
            std::uint16_t last = first_;
            if (code >= next_) {
                if (code > next_)
                    return false;  // a code from beyond the table: the data is damaged
                walk = previous_;
            }
            const std::size_t at = pending_.size();
            if (code == next_)
                pending_.push_back(last);  // its last pixel is its own first, pushed below
            while (walk > clear_) {
                pending_.push_back(suffix_[walk]);
                walk = prefix_[walk];
            }
            pending_.push_back(static_cast<std::uint16_t>(walk));
            first_ = static_cast<std::uint16_t>(walk);
            if (code == next_)
                pending_[at] = first_;
            if (next_ < kTableSize) {
                prefix_[next_] = static_cast<std::uint16_t>(previous_);
                suffix_[next_] = first_;
                ++next_;
                if (next_ == (1 << width_) && width_ < kMaxCodeBits)
                    ++width_;
            }
            previous_ = code;
            return true;
        }
    }

    CodeReader reader_;
    const int codeSize_, clear_;
    int width_, next_, previous_ = -1;
    std::uint16_t first_ = 0;
    std::vector<std::uint16_t> prefix_, suffix_, pending_;
};

Picture DecodeFrame(GifFileType* gif, const Source& source, int codeSize, int transparent) {
    const GifImageDesc& frame = gif->Image;
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0)
        err::raise(err::InvalidPicture);
    const auto [width, height] = CanvasFor(gif, frame.Left, frame.Top, frame.Width, frame.Height);
    const std::uint64_t framePixels =
        static_cast<std::uint64_t>(frame.Width) * static_cast<std::uint64_t>(frame.Height);
    // A frame or canvas larger than the data can spell is a lie.
    const std::uint64_t most = MostPixels(codeSize, source.file.size - source.pos);
    if (framePixels > most + kFreePixels ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > most + kFreePixels)
        err::raise(err::OutOfMemory);

    // A frame that covers the canvas writes every pixel, but for the rows a file cut short
    // never reaches, which are cleared then; a smaller frame leaves the rest transparent.
    const bool covers = frame.Width == width && frame.Height == height;
    Picture picture = covers ? AllocatePicture(width, height) : AllocateClearPicture(width, height);
    const Palette palette =
        MakePalette(frame.ColorMap ? frame.ColorMap : gif->SColorMap, transparent);
    const std::vector<int> rows = RowOrder(frame.Height, frame.Interlace);
    const auto clearFrom = [&](std::size_t next) {
        if (!covers)
            return;
        for (std::size_t i = next; i < rows.size(); ++i) {
            std::uint32_t* out = picture.pixels.data() +
                                 static_cast<std::size_t>(frame.Top + rows[i]) *
                                     static_cast<std::size_t>(picture.width) +
                                 frame.Left;
            std::fill_n(out, frame.Width, 0u);
        }
    };
    if (source.maskedAt != SIZE_MAX) {
        LzwDecoder lzw(source.file, source.maskedAt, codeSize);
        std::vector<std::uint16_t> line(static_cast<std::size_t>(frame.Width));
        bool anyRow = false;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const int y = rows[i];
            // As below, a frame cut short keeps the rows read so far.
            if (!lzw.Line(line)) {
                if (!anyRow)
                    err::raise(err::InvalidPicture);
                clearFrom(i);
                break;
            }
            anyRow = true;
            std::uint32_t* out =
                picture.pixels.data() +
                static_cast<std::size_t>(frame.Top + y) * static_cast<std::size_t>(width) +
                frame.Left;
            for (const std::uint16_t index : line)
                *out++ = index < palette.size() ? palette[index] : 0xFF000000u;
        }
        return picture;
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    bool anyRow = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int y = rows[i];
        // A frame cut short keeps the rows read so far; the rest is transparent.
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
            if (!anyRow)
                err::raise(err::InvalidPicture);
            clearFrom(i);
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
            const int codeSize = CheckDescriptor(gif, source);
            Check(DGifGetImageDesc(gif));
            return DecodeFrame(gif, source, codeSize, transparent);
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
