/*
 * Checks how 0xAARRGGBB pixels are turned into the bytes an X server expects for a given depth,
 * pixel size, set of channel masks and byte order. PixelFormat describes the layout: Supported
 * says whether it can be written at all, PackRow writes one row and Stride gives the bytes from
 * one row to the next. The expected bytes are spelled out for each format, so both the placing and
 * the rounding of the channels are pinned down.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/desktop/x11/X11Pixels.h"

namespace scenara::desktop::x11 {
namespace {

// The scanline pad is left at its default; a test that depends on it sets it afterwards.
PixelFormat Format(int depth, int bpp, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                   bool msbFirst = false) {
    PixelFormat f;
    f.depth = depth;
    f.bitsPerPixel = bpp;
    f.redMask = r;
    f.greenMask = g;
    f.blueMask = b;
    f.msbFirst = msbFirst;
    return f;
}

// A channel is scaled to the width of its mask and rounded: 0x80 in 5 bits is 128 * 31 / 255 =
// 15.6, so 16, and in 6 bits 31.6, so 32. Together they make 0x8410, sent as 10 84 with the least
// significant byte first. Bits outside the masks are 0 at depth 24 but set at depth 32, where they
// are the alpha.
TEST(X11Pixels, PacksEachFormatInTheServersByteOrder) {
    struct Case {
        const char* what;
        PixelFormat format;
        std::uint32_t pixel;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"depth 24, least significant byte first",
         Format(24, 32, 0xFF0000, 0xFF00, 0xFF),
         0xFF123456,
         {0x56, 0x34, 0x12, 0x00}},
        {"depth 24 ignores the picture's alpha",
         Format(24, 32, 0xFF0000, 0xFF00, 0xFF),
         0x7F123456,
         {0x56, 0x34, 0x12, 0x00}},
        {"depth 24, most significant byte first",
         Format(24, 32, 0xFF0000, 0xFF00, 0xFF, true),
         0xFF123456,
         {0x00, 0x12, 0x34, 0x56}},
        {"depth 32 is opaque",
         Format(32, 32, 0xFF0000, 0xFF00, 0xFF),
         0x00123456,
         {0x56, 0x34, 0x12, 0xFF}},
        {"depth 24 in 24 bits a pixel",
         Format(24, 24, 0xFF0000, 0xFF00, 0xFF),
         0xFFABCDEF,
         {0xEF, 0xCD, 0xAB}},
        {"BGR masks", Format(24, 32, 0xFF, 0xFF00, 0xFF0000), 0xFF123456, {0x12, 0x34, 0x56, 0x00}},
        {"depth 16, 5-6-5, white",
         Format(16, 16, 0xF800, 0x07E0, 0x001F),
         0xFFFFFFFF,
         {0xFF, 0xFF}},
        {"depth 16, pure red", Format(16, 16, 0xF800, 0x07E0, 0x001F), 0xFFFF0000, {0x00, 0xF8}},
        {"depth 16, mid grey rounds",
         Format(16, 16, 0xF800, 0x07E0, 0x001F),
         0xFF808080,
         {0x10, 0x84}},  // 16/31, 32/63, 16/31
        {"depth 16, most significant byte first",
         Format(16, 16, 0xF800, 0x07E0, 0x001F, true),
         0xFF00FF00,
         {0x07, 0xE0}},
        {"depth 15", Format(15, 16, 0x7C00, 0x03E0, 0x001F), 0xFF0000FF, {0x1F, 0x00}},
        {"depth 30, 10 bits a channel",
         Format(30, 32, 0x3FF00000, 0xFFC00, 0x3FF),
         0xFFFF0080,
         {0x02, 0x02, 0xF0, 0x3F}},  // blue 0x80 -> 0x202, red 0xFF -> 0x3FF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.format.Supported());
        // Several pixels, so that a wrong step between them shows too.
        const std::vector<std::uint32_t> pixels(3, c.pixel);
        // One byte more than three pixels need, filled with a marker that has to survive the call.
        std::vector<std::uint8_t> out(c.bytes.size() * 3 + 1, 0xEE);
        PackRow(pixels.data(), 3, c.format, out.data());
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t b = 0; b < c.bytes.size(); ++b)
                EXPECT_EQ(out[i * c.bytes.size() + b], c.bytes[b])
                    << "pixel " << i << " byte " << b;
        EXPECT_EQ(out.back(), 0xEE) << "wrote past the row";
    }
}

// The bits of a row are rounded up to a multiple of the pad. Three 16-bit pixels take 48 bits,
// padded to 64, or 8 bytes; five 24-bit pixels take 120, padded to 128, or 16 bytes.
TEST(X11Pixels, RowsArePaddedToTheScanlineUnit) {
    PixelFormat f = Format(16, 16, 0xF800, 0x07E0, 0x001F);
    f.scanlinePad = 32;
    EXPECT_EQ(f.Stride(1), 4u);
    EXPECT_EQ(f.Stride(2), 4u);
    EXPECT_EQ(f.Stride(3), 8u);
    PixelFormat g = Format(24, 24, 0xFF0000, 0xFF00, 0xFF);
    g.scanlinePad = 32;
    EXPECT_EQ(g.Stride(5), 16u);
    EXPECT_EQ(Format(24, 32, 0xFF0000, 0xFF00, 0xFF).Stride(1920), 7680u);
}

// Each format breaks a rule that packing relies on: a pixel size it can write, and three masks
// that are not empty, have no gaps, do not overlap and stay within the depth.
TEST(X11Pixels, RefusesFormatsItCannotWrite) {
    EXPECT_FALSE(Format(8, 8, 0xE0, 0x1C, 0x03).Supported());  // 8 bits a pixel
    EXPECT_FALSE(Format(4, 4, 0x8, 0x4, 0x2).Supported());
    EXPECT_FALSE(Format(24, 32, 0xFF0000, 0xFF0000, 0xFF).Supported());  // overlapping masks
    EXPECT_FALSE(Format(24, 32, 0xF0F000, 0xFF00, 0xFF).Supported());    // a split mask
    EXPECT_FALSE(Format(16, 16, 0xFF0000, 0xFF00, 0xFF).Supported());    // beyond the depth
    // With an empty mask there would be no place for red at all.
    EXPECT_FALSE(Format(24, 32, 0, 0xFF00, 0xFF).Supported());
}

}  // namespace
}  // namespace scenara::desktop::x11
