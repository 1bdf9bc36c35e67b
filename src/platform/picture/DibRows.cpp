/*
 * Turns uncompressed bitmap rows into 32-bit pixels with alpha in the top byte. DecodeRows
 * converts whole rows, choosing a row function by bit depth, and DecodeRowSamples fetches single
 * pixels through PixelAt; the two have to agree on every format. Neither checks the data's length:
 * the caller does so beforehand, and as the last row may lack its padding, only the bytes that
 * hold pixels are read.
 */
#include "platform/picture/Dib.h"

namespace scenara::picture::dib {

namespace {

void IndexRow(const std::uint8_t* src, int bits, const Palette& palette, std::uint32_t* dst,
              int width) {
    if (bits == 8) {
        for (int x = 0; x < width; ++x) dst[x] = palette[src[x]];
        return;
    }
    // The leftmost pixel is in a byte's highest bits. At 1 bit per pixel, column 10 is in byte 1
    // at shift 8 - (2 + 1) = 5.
    const unsigned perByte = 8u / static_cast<unsigned>(bits);
    const unsigned mask = (1u << bits) - 1;
    for (int x = 0; x < width; ++x) {
        const unsigned ux = static_cast<unsigned>(x);
        const unsigned shift = 8u - static_cast<unsigned>(bits) * (ux % perByte + 1);
        dst[x] = palette[(src[ux / perByte] >> shift) & mask];
    }
}

std::uint32_t Compose(const Header& h, std::uint32_t px) {
    // Without an alpha mask Of would give 0, a transparent pixel, so 255 is used instead. Of gives
    // at most 255, which keeps the four shifted channels from overlapping.
    const std::uint32_t a = h.alpha.mask ? h.alpha.Of(px) : 255;
    return a << 24 | h.red.Of(px) << 16 | h.green.Of(px) << 8 | h.blue.Of(px);
}

void Row16(const Header& h, const std::uint8_t* src, std::uint32_t* dst, int width) {
    for (int x = 0; x < width; ++x) dst[x] = Compose(h, U16(src + 2 * x));
}

void Row24(const std::uint8_t* src, std::uint32_t* dst, int width) {
    for (int x = 0; x < width; ++x, src += 3)
        dst[x] = 0xFF000000u | std::uint32_t{src[2]} << 16 | std::uint32_t{src[1]} << 8 | src[0];
}

void Row32(const Header& h, const std::uint8_t* src, std::uint32_t* dst, int width) {
    // With these masks the file's pixel already has the picture's layout, so no channel needs
    // scaling. Without an alpha mask the fourth byte is overwritten with 255, whatever the file
    // holds there.
    const bool plain =
        h.red.mask == 0x00FF0000u && h.green.mask == 0x0000FF00u && h.blue.mask == 0x000000FFu;
    if (plain && h.alpha.mask == 0) {
        for (int x = 0; x < width; ++x) dst[x] = 0xFF000000u | U32(src + 4 * x);
    } else if (plain && h.alpha.mask == 0xFF000000u) {
        for (int x = 0; x < width; ++x) dst[x] = U32(src + 4 * x);
    } else {
        for (int x = 0; x < width; ++x) dst[x] = Compose(h, U32(src + 4 * x));
    }
}

// The pixel at column `x` of a row.
std::uint32_t PixelAt(const Header& h, const Palette& palette, const std::uint8_t* src,
                      std::size_t x) {
    switch (h.bitCount) {
        case 16:
            return Compose(h, U16(src + 2 * x));
        case 24:
            src += 3 * x;
            return 0xFF000000u | std::uint32_t{src[2]} << 16 | std::uint32_t{src[1]} << 8 | src[0];
        case 32:
            return Compose(h, U32(src + 4 * x));
        // Depths 1, 2, 4 and 8 come here; at 8 the shift is 0 and the mask 255, which gives the
        // whole byte.
        default: {
            const std::size_t bits = static_cast<std::size_t>(h.bitCount);
            const std::size_t perByte = 8 / bits;
            const std::size_t shift = 8 - bits * (x % perByte + 1);
            return palette[(src[x / perByte] >> shift) & ((1u << bits) - 1)];
        }
    }
}

}  // namespace

void DecodeRowSamples(const Header& h, const Palette& palette, const std::uint8_t* pixels,
                      std::size_t stride, const Samples& samples, Picture& out) {
    for (std::size_t r = 0; r < samples.rows.size(); ++r) {
        const auto y = static_cast<std::size_t>(samples.rows[r]);
        const std::size_t fileRow = h.topDown ? y : static_cast<std::size_t>(h.height) - 1 - y;
        const std::uint8_t* src = pixels + fileRow * stride;
        std::uint32_t* dst = &out.pixels[r * static_cast<std::size_t>(out.width)];
        for (std::size_t c = 0; c < samples.columns.size(); ++c)
            dst[c] = PixelAt(h, palette, src, static_cast<std::size_t>(samples.columns[c]));
    }
}

void DecodeRows(const Header& h, const Palette& palette, const std::uint8_t* pixels,
                std::size_t stride, Picture& out) {
    for (int r = 0; r < out.height; ++r) {
        const std::uint8_t* src = pixels + static_cast<std::size_t>(r) * stride;
        // The height is that of `out`, since an icon's header counts mask rows too: with 64 in the
        // header and 32 in `out`, the first bottom-up file row goes to row 31.
        const int y = h.topDown ? r : out.height - 1 - r;
        std::uint32_t* dst = &out.pixels[static_cast<std::size_t>(y) * out.width];
        switch (h.bitCount) {
            case 16:
                Row16(h, src, dst, out.width);
                break;
            case 24:
                Row24(src, dst, out.width);
                break;
            case 32:
                Row32(h, src, dst, out.width);
                break;
            default:
                IndexRow(src, h.bitCount, palette, dst, out.width);
                break;
        }
    }
}

}  // namespace scenara::picture::dib
