#pragma once

// Where a picture has ink: its dark pixels, counted, and the rectangle round them. For tests
// that find where text or lines landed without comparing every pixel.

#include <algorithm>
#include <cstdint>

#include "platform/Picture.h"

namespace scenara::picture_test {

// A pixel whose red, green and blue add up to less than three times 160.
inline bool Dark(const Picture& p, int x, int y) {
    const std::uint32_t v = p.At(x, y);
    return ((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF) < 3 * 160;
}

struct Ink {
    int pixels = 0;
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    double MiddleY() const { return (top + bottom) / 2.0; }
};

inline Ink InkOf(const Picture& p) {
    Ink ink;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (!Dark(p, x, y))
                continue;
            ++ink.pixels;
            ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

}  // namespace scenara::picture_test
