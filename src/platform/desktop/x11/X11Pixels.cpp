/*
 * Converts 0xAARRGGBB pixels to the server's layout. PackRow copies whole words when the layout
 * already matches, and otherwise builds each value with PackPixel and stores it byte by byte. Both
 * paths set the depth's non-colour bits through ExtraBits. Supported must have accepted a format
 * first, since the packing and Stride rely on the mask, depth and padding rules it checks.
 */
#include "platform/desktop/x11/X11Pixels.h"

#include <bit>
#include <cstring>
#include <initializer_list>

namespace scenara::desktop::x11 {
namespace {

// An 8-bit channel value scaled to a mask's width and moved to its place.
std::uint32_t Channel(std::uint32_t value, std::uint32_t mask) {
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const int width = std::popcount(mask);
    const std::uint32_t top = (width >= 32) ? 0xFFFFFFFFu : ((1u << width) - 1);
    // Adding 127 rounds to nearest: 128 in a 5-bit mask gives (128 * 31 + 127) / 255 = 16. The
    // product is 64-bit because a wide mask would overflow 32 bits.
    const std::uint32_t scaled =
        width == 8 ? value : static_cast<std::uint32_t>((std::uint64_t{value} * top + 127) / 255);
    return (scaled << shift) & mask;
}

std::uint32_t ExtraBits(const PixelFormat& f) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case for depth 32.
    const std::uint32_t depthMask = f.depth >= 32 ? 0xFFFFFFFFu : ((1u << f.depth) - 1);
    return depthMask & ~(f.redMask | f.greenMask | f.blueMask);
}

bool IsContiguous(std::uint32_t mask) {
    // A solid run of ones plus one is a power of two: 0xF800 shifts down to 0x1F, and 0x20 has one
    // bit. A gap leaves several.
    return mask != 0 && std::has_single_bit((mask >> std::countr_zero(mask)) + 1);
}

}  // namespace

std::size_t PixelFormat::Stride(int width) const {
    const std::size_t bits =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel);
    const std::size_t pad = static_cast<std::size_t>(scanlinePad);
    // Rounds up to whole pads: 3 pixels of 24 bits padded to 32 take 72 bits, so 96, or 12 bytes.
    return (bits + pad - 1) / pad * pad / 8;
}

bool PixelFormat::Supported() const {
    if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return false;
    if (depth < 1 || depth > bitsPerPixel || scanlinePad < 8 || scanlinePad % 8 != 0)
        return false;
    const std::uint32_t depthMask = depth >= 32 ? 0xFFFFFFFFu : ((1u << depth) - 1);
    for (std::uint32_t m : {redMask, greenMask, blueMask})
        if (!IsContiguous(m) || (m & ~depthMask) != 0)
            return false;
    // PackPixel ORs the channels together, so overlapping masks would mix colours.
    return (redMask & greenMask) == 0 && (redMask & blueMask) == 0 && (greenMask & blueMask) == 0;
}

std::uint32_t PackPixel(std::uint32_t pixel, const PixelFormat& f) {
    return Channel((pixel >> 16) & 0xFF, f.redMask) | Channel((pixel >> 8) & 0xFF, f.greenMask) |
           Channel(pixel & 0xFF, f.blueMask) | ExtraBits(f);
}

void PackRow(const std::uint32_t* pixels, int count, const PixelFormat& f, std::uint8_t* out) {
    const std::uint32_t extra = ExtraBits(f);
    // The common case, 0x00RRGGBB in native 32-bit words, is a masked copy.
    if (f.bitsPerPixel == 32 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
        f.blueMask == 0xFF && f.msbFirst == (std::endian::native == std::endian::big)) {
        for (int i = 0; i < count; ++i) {
            const std::uint32_t v = (pixels[i] & 0xFFFFFFu) | extra;
            // memcpy lets `out` have any alignment.
            std::memcpy(out + 4 * static_cast<std::size_t>(i), &v, 4);
        }
        return;
    }
    const int bytes = f.BytesPerPixel();
    for (int i = 0; i < count; ++i) {
        const std::uint32_t v = PackPixel(pixels[i], f);
        std::uint8_t* p = out + static_cast<std::size_t>(i) * static_cast<std::size_t>(bytes);
        for (int b = 0; b < bytes; ++b) {
            // For 2 bytes, 0xF800 is stored as F8 00 when msbFirst, else 00 F8.
            const int shift = 8 * (f.msbFirst ? bytes - 1 - b : b);
            p[b] = static_cast<std::uint8_t>(v >> shift);
        }
    }
}

}  // namespace scenara::desktop::x11
