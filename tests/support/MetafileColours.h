#pragma once

// What the metafile tests share about colours: the record's COLORREF, a pixel's colour, and
// colours that a renderer's anti-aliasing leaves close to the one drawn.
#include <cstdint>
#include <cstdlib>

#include "platform/Picture.h"

namespace scenara::test {

inline constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kBlack = 0, kWhite = 0xFFFFFF;

// 0xRRGGBB of a pixel.
inline std::uint32_t Rgb(const Picture& p, int x, int y) {
    return p.At(x, y) & 0xFFFFFF;
}

// Whether each of red, green and blue lies within `tolerance` of the wanted one.
inline bool Near(std::uint32_t rgb, std::uint32_t want, int tolerance = 24) {
    for (int shift : {0, 8, 16}) {
        int a = static_cast<int>((rgb >> shift) & 0xFF),
            b = static_cast<int>((want >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance)
            return false;
    }
    return true;
}

// COLORREF 0x00bbggrr from 0xRRGGBB.
inline std::uint32_t Ref(std::uint32_t rgb) {
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

}  // namespace scenara::test
