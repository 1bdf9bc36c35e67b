#pragma once

#include <cstddef>
#include <cstdint>

namespace scenara::desktop::x11 {

// How a TrueColor X server stores the pixels of an image of one depth (a ZPixmap).
struct PixelFormat {
    int depth = 24;
    int bitsPerPixel = 32;  // 16, 24 or 32
    int scanlinePad = 32;   // each row is a whole number of these bits
    std::uint32_t redMask = 0xFF0000;
    std::uint32_t greenMask = 0x00FF00;
    std::uint32_t blueMask = 0x0000FF;
    bool msbFirst = false;  // the server's image byte order

    int BytesPerPixel() const { return bitsPerPixel / 8; }
    // The bytes of one row of `width` pixels, padding included.
    std::size_t Stride(int width) const;
    // Whether PackRow can write this format.
    bool Supported() const;
};

// Writes `count` pixels 0xAARRGGBB (the alpha ignored: the result is opaque) in `format` to
// `out`. The depth's bits outside the three colour masks (a depth-32 visual's alpha) are set.
void PackRow(const std::uint32_t* pixels, int count, const PixelFormat& format, std::uint8_t* out);

// One pixel in `format`, as the low bits of a number: what PackRow stores in BytesPerPixel bytes.
std::uint32_t PackPixel(std::uint32_t pixel, const PixelFormat& format);

}  // namespace scenara::desktop::x11
