/*
 * Turns the header bytes of a device-independent bitmap into a Header that the pixel decoders can
 * use whichever form it came from. ReadHeader settles the size first, because that decides where
 * each field lies and whether it exists, then the extents, depth and coding, the channel masks,
 * and last the palette's place and length. Whatever is refused raises an error, so no half-checked
 * Header is returned. The palette's length is not compared with the data here; DecodeDib does
 * that.
 */
#include <bit>

#include "platform/RuntimeError.h"
#include "platform/picture/Dib.h"

namespace scenara::picture::dib {

namespace {

// BITMAPINFOHEADER compression values. With the 64-byte OS/2 2.x header, 3 is Huffman 1D and 4
// is RLE24 instead.
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kJpegOrRle24 = 4,
                        kAlphaBitfields = 6;
constexpr std::uint32_t kOs2v2Size = 64;

bool KnownSize(std::uint32_t size) {
    switch (size) {
        case 12:   // OS/2 1.x, BITMAPCOREHEADER
        case 16:   // OS/2 2.x cut short after the depth
        case 40:   // BITMAPINFOHEADER
        case 52:   // with the red, green and blue masks
        case 56:   // and the alpha mask
        case 64:   // OS/2 2.x
        case 108:  // BITMAPV4HEADER
        case 124:  // BITMAPV5HEADER
            return true;
        default:
            return false;
    }
}

// Compression and depth must agree, and the header's size settles the values with two meanings: 4
// at 24 bits is Rle24 under the 64-byte header and refused under the others. Pairs that do not
// match leave the switch and fail together at the end.
Coding CodingOf(std::uint32_t compression, std::uint32_t size, int bits) {
    const bool os2 = size == kOs2v2Size;
    switch (compression) {
        case kRgb:
            return Coding::Rgb;
        case kRle8:
            if (bits == 8)
                return Coding::Rle8;
            break;
        case kRle4:
            if (bits == 4)
                return Coding::Rle4;
            break;
        case kBitfields:
            if (!os2 && (bits == 16 || bits == 32))
                return Coding::Bitfields;
            break;
        case kJpegOrRle24:
            if (os2 && bits == 24)
                return Coding::Rle24;
            break;
        case kAlphaBitfields:
            if (bits == 16 || bits == 32)
                return Coding::Bitfields;
            break;
        default:
            break;
    }
    err::raise(err::InvalidPicture);
}

}  // namespace

// The shift counts the zeros below the run and `bits` its length: 0x03E0 gives a shift of 5 and a
// run of 0x1F, 5 bits. An empty mask keeps both at 0.
Channel Channel::FromMask(std::uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (mask == 0)
        return c;
    c.shift = std::countr_zero(mask);
    const std::uint32_t run = mask >> c.shift;
    // An unbroken run shares no bit with its successor: 0x1F & 0x20 is 0, but 0x1B & 0x1C is 0x18.
    if ((run & (run + 1)) != 0)  // bits with gaps
        err::raise(err::InvalidPicture);
    c.bits = std::popcount(run);
    return c;
}

Header ReadHeader(Bytes dib) {
    if (dib.size < 4)
        err::raise(err::InvalidPicture);
    const std::uint8_t* p = dib.data;
    Header h;
    h.size = U32(p);
    // From here on, fields inside the stated size can be read without another length check.
    if (!KnownSize(h.size) || dib.size < h.size)
        err::raise(err::InvalidPicture);

    std::int64_t height = 0;
    unsigned planes = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t colorsUsed = 0;
    // This form has unsigned 16-bit extents, so it cannot be top-down, and its fields lie at other
    // offsets.
    if (h.size == 12) {
        h.width = U16(p + 4);
        height = U16(p + 6);
        planes = U16(p + 8);
        h.bitCount = U16(p + 10);
        h.paletteEntrySize = 3;
    } else {
        h.width = static_cast<std::int32_t>(U32(p + 4));
        height = static_cast<std::int32_t>(U32(p + 8));
        planes = U16(p + 12);
        h.bitCount = U16(p + 14);
        // The 16-byte header ends before these fields and keeps the defaults: uncompressed, no
        // stated colour count.
        if (h.size >= 20)
            compression = U32(p + 16);
        if (h.size >= 36)
            colorsUsed = U32(p + 32);
    }
    if (planes != 1 || h.width <= 0 || height == 0)
        err::raise(err::InvalidPicture);
    h.topDown = height < 0;
    // The height is held in 64 bits, so negating the lowest 32-bit value does not overflow.
    h.height = height < 0 ? -height : height;
    switch (h.bitCount) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            err::raise(err::InvalidPicture);
    }
    h.coding = CodingOf(compression, h.size, h.bitCount);

    std::size_t maskBytes = 0;
    if (h.coding == Coding::Bitfields) {
        // The masks follow the first 40 bytes, inside the larger headers, after the 40-byte one.
        const std::size_t count = compression == kAlphaBitfields || h.size >= 56 ? 4 : 3;
        // Three masks end at byte 52, four at 56. A 40-byte header is thus followed by 12 or 16
        // bytes of masks, a 52-byte one with kAlphaBitfields by 4, and larger ones by none.
        const std::size_t end = 40 + 4 * count;
        if (dib.size < end)
            err::raise(err::InvalidPicture);
        if (end > h.size)
            maskBytes = end - h.size;
        h.red = Channel::FromMask(U32(p + 40));
        h.green = Channel::FromMask(U32(p + 44));
        h.blue = Channel::FromMask(U32(p + 48));
        if (count == 4)
            h.alpha = Channel::FromMask(U32(p + 52));
        const std::uint32_t all = h.red.mask | h.green.mask | h.blue.mask | h.alpha.mask;
        // A bit shared by two masks counts once in their union but twice in the sum.
        const bool overlap =
            std::popcount(all) != std::popcount(h.red.mask) + std::popcount(h.green.mask) +
                                      std::popcount(h.blue.mask) + std::popcount(h.alpha.mask);
        if (overlap || all == 0 || (h.bitCount == 16 && all > 0xFFFF))
            err::raise(err::InvalidPicture);
    } else if (h.bitCount == 16) {
        // Without masks of its own, a 16-bit pixel has five bits a channel and its top bit is
        // ignored.
        h.red = Channel::FromMask(0x7C00);
        h.green = Channel::FromMask(0x03E0);
        h.blue = Channel::FromMask(0x001F);
    } else if (h.bitCount == 32) {
        // Alpha stays empty, so the fourth byte is ignored unless DecodeDib sets the mask for an
        // icon.
        h.red = Channel::FromMask(0x00FF0000);
        h.green = Channel::FromMask(0x0000FF00);
        h.blue = Channel::FromMask(0x000000FF);
    }

    h.paletteOffset = h.size + maskBytes;
    h.paletteClaimed = colorsUsed != 0;
    // An implied count is the full range of the depth, 16 for 4 bits; deeper pixels need no
    // palette.
    h.paletteCount = h.paletteClaimed  ? colorsUsed
                     : h.bitCount <= 8 ? std::size_t{1} << h.bitCount
                                       : 0;
    return h;
}

}  // namespace scenara::picture::dib
