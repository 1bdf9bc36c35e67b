// Metafile drawing compared with what GDI draws: turned text placed along its escapement,
// dashed and dotted pens, lines and fills with raster operations, and metafiles rendered at
// the size of the screen they are to fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/picture/Decoders.h"
#include "support/MetafileWriter.h"

namespace scenara {
namespace {

using test::EmfWriter;
using test::Params;
using test::WmfWriter;

// EMF record types.
enum : std::uint32_t {
    kEmfSetWindowExt = 9,
    kEmfSetWindowOrg = 10,
    kEmfSetViewportExt = 11,
    kEmfSetMapMode = 17,
    kEmfSetBkMode = 18,
    kEmfSetRop2 = 20,
    kEmfSetTextAlign = 22,
    kEmfMoveTo = 27,
    kEmfSelectObject = 37,
    kEmfCreatePen = 38,
    kEmfCreateBrush = 39,
    kEmfRectangle = 43,
    kEmfLineTo = 54,
    kEmfExtCreateFont = 82,
    kEmfExtTextOutW = 84,
    kEmfExtCreatePen = 95,
};

// WMF record functions.
enum : std::uint16_t {
    kWmfSetBkMode = 0x0102,
    kWmfSetMapMode = 0x0103,
    kWmfSetRop2 = 0x0104,
    kWmfSelectObject = 0x012D,
    kWmfSetTextAlign = 0x012E,
    kWmfSetBkColor = 0x0201,
    kWmfSetWindowOrg = 0x020B,
    kWmfSetWindowExt = 0x020C,
    kWmfLineTo = 0x0213,
    kWmfMoveTo = 0x0214,
    kWmfCreatePen = 0x02FA,
    kWmfCreateFont = 0x02FB,
    kWmfCreateBrush = 0x02FC,
    kWmfRectangle = 0x041B,
    kWmfTextOut = 0x0521,
};

constexpr int kTaLeft = 0, kTaRight = 2, kTaCenter = 6, kTaTop = 0, kTaBottom = 8, kTaBaseline = 24;

std::uint32_t Rgb(const Picture& p, int x, int y) {
    return p.At(x, y) & 0xFFFFFF;
}
// COLORREF 0x00bbggrr from 0xRRGGBB.
[[maybe_unused]] std::uint32_t Ref(std::uint32_t rgb) {
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}
bool Dark(const Picture& p, int x, int y) {
    std::uint32_t v = Rgb(p, x, y);
    return ((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF) < 3 * 160;
}

Picture DecodeEmf(const EmfWriter& w) {
    std::vector<std::uint8_t> bytes = w.bytes();
    return picture::DecodeEmf({bytes.data(), bytes.size()});
}
Picture DecodeWmf(const WmfWriter& w) {
    std::vector<std::uint8_t> bytes = w.bytes();
    return picture::DecodeWmf({bytes.data(), bytes.size()});
}

struct Ink {
    int pixels = 0;
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    double MiddleY() const { return (top + bottom) / 2.0; }
};
Ink InkOf(const Picture& p) {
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

// ---- turned text ----

const std::string kLine = "HHHHHH";
constexpr int kEm = 20;

Params EmfFont(int escapement) {
    Params p;
    p.u32(1).i32(-kEm).i32(0).i32(escapement).i32(escapement).i32(400);
    p.u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
    std::string face = "Arial";
    p.wide(face);
    for (std::size_t i = face.size(); i < 32; ++i) p.u16(0);
    return p;
}

Params EmfText(int x, int y, const std::string& text) {
    Params p;
    p.longs({0, 0, -1, -1}).u32(1).f32(0).f32(0);
    p.i32(x).i32(y).u32(static_cast<std::uint32_t>(text.size())).u32(76).u32(0);
    p.longs({0, 0, -1, -1}).u32(0);
    p.wide(text);
    return p.pad(4);
}

// A 200 x 200 pixel EMF whose window turns y up: logical (x, y) is pixel (x, 200 - y), as
// charts lay themselves out. The line is written at the logical point (100, 100).
Picture TurnedEmf(int escapement, int align) {
    EmfWriter w = EmfWriter::Pixels(200, 200);
    w.record(kEmfSetMapMode, Params().u32(8));
    w.record(kEmfSetWindowExt, Params().longs({200, -200}));
    w.record(kEmfSetWindowOrg, Params().longs({0, 200}));
    w.record(kEmfSetViewportExt, Params().longs({200, 200}));
    w.record(kEmfExtCreateFont, EmfFont(escapement)).record(kEmfSelectObject, Params().u32(1));
    w.record(kEmfSetBkMode, Params().u32(1));
    w.record(kEmfSetTextAlign, Params().u32(static_cast<std::uint32_t>(align)));
    w.record(kEmfExtTextOutW, EmfText(100, 100, kLine));
    return DecodeEmf(w);
}

// The same in a WMF: a 200-unit frame at 96 dpi whose window turns y up.
Picture TurnedWmf(int escapement, int align) {
    WmfWriter w = WmfWriter::Placeable(0, 0, 200, 200, 96);
    w.record(kWmfSetMapMode, Params().u16(8));
    w.record(kWmfSetWindowOrg, Params().words({200, 0}));
    w.record(kWmfSetWindowExt, Params().words({-200, 200}));
    w.record(kWmfCreateFont, Params()
                                 .words({-kEm, 0, escapement, escapement, 400})
                                 .u8(0)
                                 .u8(0)
                                 .u8(0)
                                 .u8(0)
                                 .u32(0)
                                 .text("Arial")
                                 .u8(0));
    w.record(kWmfSelectObject, Params().u16(0));
    w.record(kWmfSetTextAlign, Params().u16(static_cast<std::uint16_t>(align)));
    w.record(kWmfSetBkMode, Params().u16(1));
    w.record(kWmfTextOut,
             Params().i16(static_cast<int>(kLine.size())).text(kLine).pad(2).words({100, 100}));
    return DecodeWmf(w);
}

// The line level, in pixels with y down, its reference point at (100, 100).
Picture LevelEmf(int align) {
    EmfWriter w = EmfWriter::Pixels(200, 200);
    w.record(kEmfExtCreateFont, EmfFont(0)).record(kEmfSelectObject, Params().u32(1));
    w.record(kEmfSetBkMode, Params().u32(1));
    w.record(kEmfSetTextAlign, Params().u32(static_cast<std::uint32_t>(align)));
    w.record(kEmfExtTextOutW, EmfText(100, 100, kLine));
    return DecodeEmf(w);
}

// The share of the dark pixels of `level`, turned a quarter counterclockwise about (100, 100),
// that `turned` does not have within a pixel, and the other way round.
double TurnMismatch(const Picture& level, const Picture& turned) {
    auto darkNear = [](const Picture& p, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int u = x + dx, v = y + dy;
                if (u >= 0 && v >= 0 && u < p.width && v < p.height && Dark(p, u, v))
                    return true;
            }
        return false;
    };
    int dark = 0, missed = 0;
    for (int y = 0; y < level.height; ++y) {
        for (int x = 0; x < level.width; ++x) {
            // (x, y) turned counterclockwise on the screen about the reference point.
            int tx = 100 + (y - 100), ty = 100 - (x - 100);
            if (tx < 0 || ty < 0 || tx >= turned.width || ty >= turned.height)
                continue;
            if (Dark(level, x, y)) {
                ++dark;
                missed += !darkNear(turned, tx, ty);
            }
            if (Dark(turned, tx, ty)) {
                ++dark;
                missed += !darkNear(level, x, y);
            }
        }
    }
    return dark ? static_cast<double>(missed) / dark : 1.0;
}

// GDI writes a line of 270 degrees in a y-up window upwards on the screen, the tops of its
// glyphs to the left: a chart's vertical axis title. Turned by its alignment in the turned
// frame, each is the level line turned a quarter counterclockwise about its reference point.
TEST(MetafileTurnedText, IsTheLevelLineTurnedAboutItsReferencePoint) {
    const int aligns[] = {kTaBaseline | kTaLeft, kTaBaseline | kTaCenter, kTaBaseline | kTaRight,
                          kTaTop | kTaLeft,      kTaBottom | kTaCenter,   kTaTop | kTaRight,
                          kTaBottom | kTaRight};
    for (int align : aligns) {
        Picture level = LevelEmf(align);
        ASSERT_GT(InkOf(level).pixels, 100) << align;
        EXPECT_LT(TurnMismatch(level, TurnedEmf(2700, align)), 0.05) << "EMF, align " << align;
        EXPECT_LT(TurnMismatch(level, TurnedWmf(2700, align)), 0.05) << "WMF, align " << align;
    }
}

TEST(MetafileTurnedText, AxisTitleLandsCentredAlongItsAxis) {
    for (bool wmf : {false, true}) {
        int align = kTaBaseline | kTaCenter;
        Ink title = InkOf(wmf ? TurnedWmf(2700, align) : TurnedEmf(2700, align));
        const char* what = wmf ? "WMF" : "EMF";
        // Upright on the screen, centred on the reference point's height, left of it.
        EXPECT_GT(title.bottom - title.top, 4 * (title.right - title.left)) << what;
        EXPECT_NEAR(title.MiddleY(), 100, 2) << what;
        EXPECT_LE(title.right, 101) << what;
        EXPECT_GE(title.left, 100 - kEm) << what;
    }
}

TEST(MetafileTurnedText, AlignmentWorksAlongTheEscapement) {
    struct Case {
        int align;
        int top, bottom;  // where the ink ends, within the glyphs' side bearings (-1: not checked)
    } cases[] = {
        {kTaBaseline | kTaLeft, -1, 100},   // runs up from the reference point
        {kTaBaseline | kTaRight, 100, -1},  // ends at it
    };
    for (const Case& c : cases) {
        Ink ink = InkOf(TurnedEmf(2700, c.align));
        if (c.top >= 0) {
            EXPECT_NEAR(ink.top, c.top, 4) << c.align;
        }
        if (c.bottom >= 0) {
            EXPECT_NEAR(ink.bottom, c.bottom, 4) << c.align;
        }
        EXPECT_GT(ink.bottom - ink.top, 60) << c.align;
    }
    // By the cell: its top at the reference point puts the glyphs right of it, its bottom left.
    EXPECT_GT(InkOf(TurnedEmf(2700, kTaTop | kTaCenter)).left, 100);
    EXPECT_LT(InkOf(TurnedEmf(2700, kTaBottom | kTaCenter)).right, 100 - 2);
}

// A level line in a y-up window stays level and upright; a quarter turn the other way reads
// downwards.
TEST(MetafileTurnedText, OtherAnglesInAYUpWindow) {
    Ink level = InkOf(TurnedEmf(0, kTaBaseline | kTaLeft));
    EXPECT_GT(level.right - level.left, 4 * (level.bottom - level.top));
    EXPECT_NEAR(level.bottom, 100, 2);
    EXPECT_GE(level.left, 99);
    Ink down = InkOf(TurnedEmf(900, kTaBaseline | kTaLeft));
    EXPECT_GT(down.bottom - down.top, 4 * (down.right - down.left));
    EXPECT_NEAR(down.top, 100, 2);
    EXPECT_GE(down.left, 99);  // the glyphs' tops to the right
}

}  // namespace
}  // namespace scenara
