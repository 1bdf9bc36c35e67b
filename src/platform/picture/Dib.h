#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/Picture.h"
#include "platform/picture/Decoders.h"

// What the bitmap decoders (Bmp.cpp, Dib*.cpp) and the icon decoder (Ico*.cpp) share: the
// reading of a device-independent bitmap's header, the decoding of its pixels, and the icon's
// PNG entries.
namespace scenara::picture::dib {

inline std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

enum class Coding { Rgb, Rle4, Rle8, Rle24, Bitfields };

// One channel of a 16- or 32-bit pixel, read through its bit mask (a run of set bits).
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    static Channel FromMask(std::uint32_t mask);

    // The channel of `pixel` scaled to 0..255 (0 for an empty mask).
    std::uint32_t Of(std::uint32_t pixel) const {
        const std::uint64_t v = (pixel & mask) >> shift;
        if (bits == 8 || bits == 0)
            return static_cast<std::uint32_t>(v);
        const std::uint64_t max = (std::uint64_t{1} << bits) - 1;
        return static_cast<std::uint32_t>((v * 255 + max / 2) / max);
    }
};

struct Header {
    std::uint32_t size = 0;   // 12, 16, 40, 52, 56, 64, 108 or 124
    std::int64_t width = 0;   // > 0
    std::int64_t height = 0;  // > 0; the header's rows, mask rows included
    bool topDown = false;
    int bitCount = 0;  // 1, 2, 4, 8, 16, 24 or 32
    Coding coding = Coding::Rgb;
    Channel red, green, blue, alpha;   // 16 and 32 bits per pixel; no alpha when its mask is 0
    std::size_t paletteOffset = 0;     // from the header's first byte: after the header and masks
    std::size_t paletteEntrySize = 4;  // 3 for the OS/2 1.x header
    std::size_t paletteCount = 0;      // entries claimed by the header, or implied by the depth
    bool paletteClaimed = false;       // the count was given, not implied
};

// Reads and checks the header at the start of `dib`. Fails with 481 for a header we cannot
// decode: an unknown size, planes other than 1, a width of 0 or less, a height of 0, an unknown
// depth or compression, or bit masks that overlap, have gaps or exceed the pixel.
Header ReadHeader(Bytes dib);

// 0xFF000000 plus the colour, for every index; indexes past the file's palette are black.
using Palette = std::array<std::uint32_t, 256>;

// Fills the rows of `out` from uncompressed pixel rows: `rows` rows of `stride` bytes at
// `pixels`, in the file's order. The caller has checked that the data holds them.
void DecodeRows(const Header& h, const Palette& palette, const std::uint8_t* pixels,
                std::size_t stride, Picture& out);

// Paints a run-length encoded bottom-up picture into `out`, whose pixels start transparent;
// pixels the codes skip stay so. Codes that reach past the picture are clipped; data that ends
// early ends the picture there.
void DecodeRle(const Header& h, const Palette& palette, Bytes data, Picture& out);

// The palette of a bitmap whose header is `h` and the pixel data after it: from `pixelsOffset`
// when not 0, else right after the colour table. Fails with 481 for a colour table that was
// claimed and does not fit, or pixels that start within the header.
Bytes ReadColours(const Header& h, Bytes dib, std::size_t pixelsOffset, Palette& palette);

// As DecodeRows and DecodeRle, but only the pixels at `samples` go into `out`, a picture of
// samples.columns.size() x samples.rows.size(): for uncompressed rows their time goes with the
// samples, for run-length codes with the samples and the data, and never with the bitmap's size.
void DecodeRowSamples(const Header& h, const Palette& palette, const std::uint8_t* pixels,
                      std::size_t stride, const Samples& samples, Picture& out);
void DecodeRleSamples(const Header& h, const Palette& palette, Bytes data, const Samples& samples,
                      Picture& out);

}  // namespace scenara::picture::dib

namespace scenara::picture::icon {

// An icon's PNG entry, through libpng: 7 when its size is beyond kMaxPixels or beyond what its
// compressed data can hold, 481 when it cannot be decoded (IcoPng.cpp).
Picture DecodePng(Bytes png);

}  // namespace scenara::picture::icon
