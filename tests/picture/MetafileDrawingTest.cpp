// Metafile drawing compared with what GDI draws: turned text placed along its escapement,
// dashed and dotted pens, lines and fills with raster operations, and metafiles rendered at
// the size of the screen they are to fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/picture/Codecs.h"
#include "platform/picture/Decoders.h"
#include "platform/picture/PictureFile.h"
#include "support/MetafileColours.h"
#include "support/MetafileWriter.h"
#include "support/PictureInk.h"

namespace scenara {
namespace {

using test::Ref;
using test::Rgb;

using picture_test::Dark;
using picture_test::Ink;
using picture_test::InkOf;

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
    kWmfExtTextOut = 0x0A32,
};

constexpr int kTaLeft = 0, kTaRight = 2, kTaCenter = 6, kTaTop = 0, kTaBottom = 8, kTaBaseline = 24;

Picture DecodeEmf(const EmfWriter& w) {
    std::vector<std::uint8_t> bytes = w.bytes();
    return picture::DecodeEmf({bytes.data(), bytes.size()});
}
Picture DecodeWmf(const WmfWriter& w) {
    std::vector<std::uint8_t> bytes = w.bytes();
    return picture::DecodeWmf({bytes.data(), bytes.size()});
}

// ---- turned text ----

// The line, with the advances that charts give each character (so that the font engine's own
// hinted advances, which differ between level and turned glyphs, play no part).
const std::string kLine = "HHHHHH";
constexpr int kEm = 20;
constexpr int kAdvance = 15;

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
    std::uint32_t n = static_cast<std::uint32_t>(text.size());
    Params p;
    p.longs({0, 0, -1, -1}).u32(1).f32(0).f32(0);
    p.i32(x).i32(y).u32(n).u32(76).u32(0);
    p.longs({0, 0, -1, -1}).u32(76 + (2 * n + 3) / 4 * 4);
    p.wide(text).pad(4);
    for (std::uint32_t i = 0; i < n; ++i) p.u32(kAdvance);
    return p;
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
    Params text;
    text.words({100, 100, static_cast<int>(kLine.size()), 0}).text(kLine).pad(2);
    for (std::size_t k = 0; k < kLine.size(); ++k) text.i16(kAdvance);
    w.record(kWmfExtTextOut, text);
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

// The share of the inked pixels of `level`, turned a quarter counterclockwise about (100, 100),
// that `turned` does not have within a pixel, and the other way round. Inked is any pixel clearly
// off white: the font engines hint level and turned glyphs differently, so that a stem one
// pixel dark in one may be two pixels grey in the other.
double TurnMismatch(const Picture& level, const Picture& turned) {
    auto inked = [](const Picture& p, int x, int y) {
        std::uint32_t v = Rgb(p, x, y);
        return ((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF) < 3 * 200;
    };
    auto darkNear = [&](const Picture& p, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int u = x + dx, v = y + dy;
                if (u >= 0 && v >= 0 && u < p.width && v < p.height && inked(p, u, v))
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
            if (inked(level, x, y)) {
                ++dark;
                missed += !darkNear(turned, tx, ty);
            }
            if (inked(turned, tx, ty)) {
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

// ---- dashed and dotted pens ----

constexpr int kPsDash = 1, kPsDot = 2, kPsDashDot = 3, kPsDashDotDot = 4;

// GDI's pattern of a one-pixel dashed pen: the lengths of its dashes and gaps, in pixels.
std::vector<int> PixelPattern(int style) {
    switch (style) {
        case kPsDash:
            return {18, 6};
        case kPsDot:
            return {3, 3};
        case kPsDashDot:
            return {9, 6, 3, 6};
        default:
            return {9, 3, 3, 3, 3, 3};
    }
}

// What GDI draws of a pen of `style` from pixel `from` to `to` (the last pixel left out): for
// each pixel, whether it is a dash.
std::vector<bool> GdiDashes(int style, int from, int to, int width) {
    std::vector<bool> on(static_cast<std::size_t>(width), false);
    std::vector<int> pattern = PixelPattern(style);
    std::size_t part = 0;
    int left = pattern[0];
    for (int x = from; x < to; ++x) {
        on[static_cast<std::size_t>(x)] = part % 2 == 0;
        if (--left == 0) {
            part = (part + 1) % pattern.size();
            left = pattern[part];
        }
    }
    return on;
}

// A 200 x 40 pixel WMF, `unitsPerPixel` logical units to the pixel, with a line of a pen of
// `style` and `width` (logical units) from pixel (20, 20) to (180, 20).
Picture DashedWmf(int style, int width, int unitsPerPixel, bool opaque = false) {
    int u = unitsPerPixel;
    WmfWriter w = WmfWriter::Placeable(0, 0, 200 * u, 40 * u, 96 * u);
    w.record(kWmfCreatePen,
             Params().u16(static_cast<std::uint16_t>(style)).i16(width).i16(0).u32(0));
    w.record(kWmfSelectObject, Params().u16(0));
    w.record(kWmfSetBkMode, Params().u16(opaque ? 2 : 1));
    w.record(kWmfSetBkColor, Params().u32(Ref(0x0000FF)));
    w.record(kWmfMoveTo, Params().words({20 * u, 20 * u}));
    w.record(kWmfLineTo, Params().words({20 * u, 180 * u}));
    return DecodeWmf(w);
}

// The pixels of row `y` that differ from GDI's dashes, and whether any other row is drawn.
struct DashCheck {
    int wrong = 0;
    bool otherRows = false;
};
DashCheck CheckDashes(const Picture& p, int style, int y) {
    DashCheck c;
    std::vector<bool> want = GdiDashes(style, 20, 180, p.width);
    for (int x = 0; x < p.width; ++x) c.wrong += Dark(p, x, y) != want[static_cast<std::size_t>(x)];
    for (int row = 0; row < p.height; ++row) {
        for (int x = 0; x < p.width && row != y; ++x)
            c.otherRows = c.otherRows || Rgb(p, x, row) != 0xFFFFFF;
    }
    return c;
}

TEST(MetafilePens, DashedWmfPensDrawGdisPixelPattern) {
    struct Scale {
        const char* what;
        int width, unitsPerPixel;
    } scales[] = {
        {"cosmetic pen", 0, 1},
        {"one unit of fifteen to the pixel", 1, 15},  // a twip on a 96-dpi screen
        {"one pixel", 15, 15},
    };
    for (int style : {kPsDash, kPsDot, kPsDashDot, kPsDashDotDot}) {
        for (const Scale& s : scales) {
            Picture p = DashedWmf(style, s.width, s.unitsPerPixel);
            DashCheck c = CheckDashes(p, style, 20);
            EXPECT_EQ(c.wrong, 0) << "style " << style << ", " << s.what;
            EXPECT_FALSE(c.otherRows) << "style " << style << ", " << s.what;
        }
    }
}

// A slanted line: one pixel for each step along its longer axis, the dashes counted in those
// steps, the last pixel left out.
TEST(MetafilePens, SlantedDashesStepAsGdiDoes) {
    for (int style : {kPsDot, kPsDashDot}) {
        WmfWriter w = WmfWriter::Placeable(0, 0, 120, 60, 96);
        w.record(kWmfCreatePen,
                 Params().u16(static_cast<std::uint16_t>(style)).i16(0).i16(0).u32(0));
        w.record(kWmfSelectObject, Params().u16(0));
        w.record(kWmfSetBkMode, Params().u16(1));
        w.record(kWmfMoveTo, Params().words({10, 10}))
            .record(kWmfLineTo, Params().words({40, 100}));
        Picture p = DecodeWmf(w);
        // 90 steps in x, 30 in y.
        std::vector<bool> dashes = GdiDashes(style, 0, 90, 90);
        std::vector<std::uint32_t> want(p.pixels.size(), 0xFFFFFF);
        for (int i = 0; i < 90; ++i) {
            int x = 10 + i, y = 10 + static_cast<int>(std::floor(i / 3.0 + 0.5));
            if (dashes[static_cast<std::size_t>(i)])
                want[static_cast<std::size_t>(y) * p.width + x] = 0;
        }
        int wrong = 0;
        for (std::size_t k = 0; k < p.pixels.size(); ++k)
            wrong += (p.pixels[k] & 0xFFFFFF) != want[k];
        EXPECT_EQ(wrong, 0) << "style " << style;
    }
}

TEST(MetafilePens, OpaqueBackgroundFillsTheGaps) {
    Picture p = DashedWmf(kPsDash, 0, 1, true);
    std::vector<bool> want = GdiDashes(kPsDash, 20, 180, p.width);
    for (int x = 20; x < 180; ++x) {
        EXPECT_EQ(Rgb(p, x, 20), want[static_cast<std::size_t>(x)] ? 0x000000u : 0x0000FFu)
            << "x " << x;
    }
}

TEST(MetafilePens, WiderPensThatAreNotGeometricDrawSolid) {
    Picture p = DashedWmf(kPsDash, 4, 1);
    for (int x = 22; x < 178; ++x) EXPECT_TRUE(Dark(p, x, 20)) << "x " << x;
}

// The EMF pens: CreatePen as WMF's, ExtCreatePen's cosmetic pen the same, and a geometric pen's
// dashes as long as its width makes them.
TEST(MetafilePens, EmfPensDashAsTheirKindDoes) {
    for (int style : {kPsDash, kPsDot, kPsDashDot, kPsDashDotDot}) {
        for (bool extended : {false, true}) {
            EmfWriter w = EmfWriter::Pixels(216, 48);
            if (extended) {
                w.record(kEmfExtCreatePen, Params()
                                               .u32(1)
                                               .u32(0)
                                               .u32(0)
                                               .u32(0)
                                               .u32(0)
                                               .u32(static_cast<std::uint32_t>(style))
                                               .u32(1)
                                               .u32(0)
                                               .u32(0)
                                               .u32(0)
                                               .u32(0));
            } else {
                w.record(
                    kEmfCreatePen,
                    Params().u32(1).u32(static_cast<std::uint32_t>(style)).i32(0).i32(0).u32(0));
            }
            w.record(kEmfSelectObject, Params().u32(1));
            w.record(kEmfSetBkMode, Params().u32(1));
            w.record(kEmfMoveTo, Params().longs({20, 20}))
                .record(kEmfLineTo, Params().longs({180, 20}));
            DashCheck c = CheckDashes(DecodeEmf(w), style, 20);
            EXPECT_EQ(c.wrong, 0) << "style " << style
                                  << (extended ? " ExtCreatePen" : " CreatePen");
            EXPECT_FALSE(c.otherRows) << "style " << style;
        }
    }
    // PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, 6 pixels wide: dashes of three widths, gaps of one.
    EmfWriter w = EmfWriter::Pixels(216, 48);
    w.record(
        kEmfExtCreatePen,
        Params().u32(1).u32(0).u32(0).u32(0).u32(0).u32(0x10201).u32(6).u32(0).u32(0).u32(0).u32(
            0));
    w.record(kEmfSelectObject, Params().u32(1));
    w.record(kEmfMoveTo, Params().longs({20, 20})).record(kEmfLineTo, Params().longs({188, 20}));
    Picture p = DecodeEmf(w);
    for (int k = 0; k < 7; ++k) {
        int dash = 20 + 24 * k;
        EXPECT_TRUE(Dark(p, dash + 9, 20)) << "dash " << k;
        EXPECT_FALSE(Dark(p, dash + 21, 20)) << "gap " << k;
    }
}

// ---- raster operations ----

constexpr std::uint32_t kFill = 0x3366CC;

// A 120 x 120 EMF (a size whose frame is a whole number of its units, so that its logical units
// are exactly its pixels): a rectangle filled with kFill over (10, 10)-(90, 90), then lines drawn
// with `rop2` in a one-pixel pen of `pen`, given as (x0, y0, x1, y1).
Picture RopLines(int rop2, std::uint32_t pen, const std::vector<std::vector<int>>& lines) {
    EmfWriter w = EmfWriter::Pixels(120, 120);
    w.record(kEmfCreatePen, Params().u32(1).u32(5).i32(0).i32(0).u32(0));
    w.record(kEmfCreateBrush, Params().u32(2).u32(0).u32(Ref(kFill)).u32(0));
    w.record(kEmfSelectObject, Params().u32(1)).record(kEmfSelectObject, Params().u32(2));
    w.record(kEmfRectangle, Params().longs({10, 10, 90, 90}));
    w.record(kEmfCreatePen, Params().u32(3).u32(0).i32(0).i32(0).u32(Ref(pen)));
    w.record(kEmfSelectObject, Params().u32(3));
    w.record(kEmfSetRop2, Params().u32(static_cast<std::uint32_t>(rop2)));
    for (const auto& l : lines) {
        w.record(kEmfMoveTo, Params().longs({l[0], l[1]}));
        w.record(kEmfLineTo, Params().longs({l[2], l[3]}));
    }
    return DecodeEmf(w);
}

TEST(MetafileRasterOperations, LinesCombineEachPixelAsGdiDoes) {
    struct Case {
        const char* name;
        int rop2;
        std::uint32_t (*op)(std::uint32_t pen, std::uint32_t dest);
    } cases[] = {
        {"R2_XORPEN", 7, [](std::uint32_t p, std::uint32_t d) { return p ^ d; }},
        {"R2_NOTXORPEN", 10, [](std::uint32_t p, std::uint32_t d) { return ~(p ^ d) & 0xFFFFFF; }},
        {"R2_NOT", 6, [](std::uint32_t, std::uint32_t d) { return ~d & 0xFFFFFF; }},
        {"R2_MASKPEN", 9, [](std::uint32_t p, std::uint32_t d) { return p & d; }},
        {"R2_MERGEPEN", 15, [](std::uint32_t p, std::uint32_t d) { return p | d; }},
        {"R2_MASKNOTPEN", 3, [](std::uint32_t p, std::uint32_t d) { return ~p & d & 0xFFFFFF; }},
        {"R2_NOTCOPYPEN", 4, [](std::uint32_t p, std::uint32_t) { return ~p & 0xFFFFFF; }},
        {"R2_BLACK", 1, [](std::uint32_t, std::uint32_t) { return 0u; }},
    };
    const std::uint32_t pen = 0xF0A050;
    for (const Case& c : cases) {
        Picture p = RopLines(c.rop2, pen, {{0, 50, 120, 50}});
        for (int x = 0; x < 120; ++x) {
            std::uint32_t under = x >= 10 && x < 90 ? kFill : 0xFFFFFF;
            ASSERT_EQ(Rgb(p, x, 50), c.op(pen, under)) << c.name << " at x " << x;
            // Aliased: the rows beside the line keep what was there.
            ASSERT_EQ(Rgb(p, x, 49), under) << c.name << " at x " << x;
            ASSERT_EQ(Rgb(p, x, 51), under) << c.name << " at x " << x;
        }
    }
}

TEST(MetafileRasterOperations, AnXorLineTwiceLeavesThePictureAsItWas) {
    std::vector<std::vector<int>> slanted = {{3, 97, 97, 5}, {0, 20, 100, 61}};
    Picture none = RopLines(7, 0xFFFFFF, {});
    Picture once = RopLines(7, 0xFFFFFF, slanted);
    std::vector<std::vector<int>> twice = slanted;
    twice.insert(twice.end(), slanted.begin(), slanted.end());
    EXPECT_EQ(RopLines(7, 0xFFFFFF, twice).pixels, none.pixels);
    // Drawn once, every pixel is the fill, the white, or one of them inverted: none blends.
    int inverted = 0;
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 120; ++x) {
            std::uint32_t v = Rgb(once, x, y), under = Rgb(none, x, y);
            ASSERT_TRUE(v == under || v == (~under & 0xFFFFFF)) << x << "," << y;
            inverted += v != under;
        }
    }
    EXPECT_GT(inverted, 150);
}

TEST(MetafileRasterOperations, LinesKeepToTheClip) {
    WmfWriter w = WmfWriter::Placeable(0, 0, 100, 100, 96);
    w.record(0x0416, Params().words({100, 60, 0, 30}));  // IntersectClipRect (30, 0)-(60, 100)
    w.record(kWmfSetRop2, Params().u16(7));
    w.record(kWmfCreatePen, Params().u16(0).i16(0).i16(0).u32(Ref(0xFFFFFF)));
    w.record(kWmfSelectObject, Params().u16(0));
    w.record(kWmfMoveTo, Params().words({50, 0})).record(kWmfLineTo, Params().words({50, 100}));
    Picture p = DecodeWmf(w);
    for (int x = 0; x < 100; ++x)
        EXPECT_EQ(Rgb(p, x, 50), x >= 30 && x < 60 ? 0x000000u : 0xFFFFFFu) << "x " << x;
}

TEST(MetafileRasterOperations, WmfLinesAndFillsToo) {
    WmfWriter w = WmfWriter::Placeable(0, 0, 100, 100, 96);
    w.record(kWmfCreatePen, Params().u16(5).i16(0).i16(0).u32(0));
    w.record(kWmfCreateBrush, Params().u16(0).u32(Ref(kFill)).u16(0));
    w.record(kWmfSelectObject, Params().u16(0)).record(kWmfSelectObject, Params().u16(1));
    w.record(kWmfRectangle, Params().words({90, 90, 10, 10}));
    w.record(kWmfSetRop2, Params().u16(7));
    // An XOR fill of white over the left half, and an XOR line in white across it all at y 70.
    w.record(kWmfCreateBrush, Params().u16(0).u32(Ref(0xFFFFFF)).u16(0));
    w.record(kWmfSelectObject, Params().u16(2));
    w.record(kWmfRectangle, Params().words({100, 50, 0, 0}));
    w.record(kWmfCreatePen, Params().u16(0).i16(0).i16(0).u32(Ref(0xFFFFFF)));
    w.record(kWmfSelectObject, Params().u16(3));
    w.record(kWmfMoveTo, Params().words({70, 0})).record(kWmfLineTo, Params().words({70, 100}));
    Picture p = DecodeWmf(w);
    EXPECT_EQ(Rgb(p, 5, 5), 0x000000u);            // white XOR white
    EXPECT_EQ(Rgb(p, 30, 30), ~kFill & 0xFFFFFF);  // the fill inverted
    EXPECT_EQ(Rgb(p, 49, 30), ~kFill & 0xFFFFFF);
    EXPECT_EQ(Rgb(p, 50, 30), kFill);
    EXPECT_EQ(Rgb(p, 30, 70), kFill);              // inverted twice
    EXPECT_EQ(Rgb(p, 60, 70), ~kFill & 0xFFFFFF);  // the line over the fill
    EXPECT_EQ(Rgb(p, 60, 69), kFill);
    EXPECT_EQ(Rgb(p, 60, 71), kFill);
}

// ---- the size metafiles are drawn at ----

// A drawing 600 x 400 pixels at 96 dpi: a black rectangle over (100, 100)-(500, 300) on white.
WmfWriter Drawing600x400() {
    WmfWriter w = WmfWriter::Placeable(0, 0, 600, 400, 96);
    w.record(kWmfCreatePen, Params().u16(5).i16(0).i16(0).u32(0));
    w.record(kWmfCreateBrush, Params().u16(0).u32(0).u16(0));
    w.record(kWmfSelectObject, Params().u16(0)).record(kWmfSelectObject, Params().u16(1));
    w.record(kWmfRectangle, Params().words({300, 500, 100, 100}));
    return w;
}

// The pixels of `p` that are not what the drawing is at `scale`: black inside the rectangle
// scaled, white outside, nothing in between.
int OffDrawing(const Picture& p, double scale) {
    int off = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            bool inside =
                x >= 100 * scale && x < 500 * scale && y >= 100 * scale && y < 300 * scale;
            off += Rgb(p, x, y) != (inside ? 0x000000u : 0xFFFFFFu);
        }
    }
    return off;
}

// Loaded for a 1920 x 1080 screen, the wallpaper is drawn at the size that fills the screen,
// as sharp at its edges as the screen: each pixel black or white.
TEST(MetafileScreenSize, WallpaperFillsTheLargestScreenSharply) {
    // A name of its own: other copies of the suite may run beside this one.
    std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("scenara-screen-size-" + std::to_string(std::random_device{}()) + ".wmf");
    {
        std::vector<std::uint8_t> bytes = Drawing600x400().bytes();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    Picture p = picture::PictureFileLoader(picture::LinkedCodecs(), ScreenSize{1920, 1080})
                    .LoadPicture(file.string());
    Picture unknown =
        picture::PictureFileLoader(picture::LinkedCodecs()).LoadPicture(file.string());
    std::filesystem::remove(file);
    ASSERT_EQ(p.width, 1920);
    ASSERT_EQ(p.height, 1280);
    EXPECT_EQ(OffDrawing(p, 3.2), 0);
    // With no screen known: the frame's size at 96 dpi.
    ASSERT_EQ(unknown.width, 600);
    ASSERT_EQ(unknown.height, 400);
    EXPECT_EQ(OffDrawing(unknown, 1), 0);
}

TEST(MetafileScreenSize, CoversTheScreenKeepingProportionsWithinTheLongestSide) {
    struct Case {
        int frameWidth, frameHeight, screenWidth, screenHeight, width, height;
    } cases[] = {
        {600, 400, 1920, 1080, 1920, 1280},    // wider than the screen's proportions: by the width
        {400, 600, 1920, 1080, 1920, 2880},    // taller: by the width still, covering the height
        {480, 120, 1920, 1080, 4096, 1024},    // 4320 x 1080 would be longer than the longest side
        {6000, 3000, 1920, 1080, 2160, 1080},  // larger than the screen: drawn down to it
        {600, 400, 0, 0, 600, 400},            // no screen
        {600, 400, 3840, 2160, 3840, 2560},
    };
    for (const Case& c : cases) {
        ScreenSize screen{c.screenWidth, c.screenHeight};
        std::vector<std::uint8_t> wmf =
            WmfWriter::Placeable(0, 0, c.frameWidth, c.frameHeight, 96).bytes();
        Picture p = picture::DecodeWmfToFill({wmf.data(), wmf.size()}, screen);
        EXPECT_EQ(p.width, c.width) << "WMF " << c.frameWidth << "x" << c.frameHeight;
        EXPECT_EQ(p.height, c.height) << "WMF " << c.frameWidth << "x" << c.frameHeight;
        std::vector<std::uint8_t> emf = EmfWriter::Pixels(c.frameWidth, c.frameHeight).bytes();
        Picture e = picture::DecodeEmfToFill({emf.data(), emf.size()}, screen);
        EXPECT_EQ(e.width, c.width) << "EMF " << c.frameWidth << "x" << c.frameHeight;
        EXPECT_EQ(e.height, c.height) << "EMF " << c.frameWidth << "x" << c.frameHeight;
    }
}

// An EMF and a WMF without a frame are drawn to fill the screen as well, their pens and text
// scaled with them: a one-pixel pen stays one pixel.
TEST(MetafileScreenSize, EmfsAndFramelessWmfsFillTheScreenToo) {
    EmfWriter e = EmfWriter::Pixels(480, 240);
    e.record(kEmfCreatePen, Params().u32(1).u32(5).i32(0).i32(0).u32(0));
    e.record(kEmfCreateBrush, Params().u32(2).u32(0).u32(0).u32(0));
    e.record(kEmfSelectObject, Params().u32(1)).record(kEmfSelectObject, Params().u32(2));
    e.record(kEmfRectangle, Params().longs({120, 60, 360, 180}));
    e.record(kEmfCreatePen, Params().u32(3).u32(0).i32(0).i32(0).u32(0));
    e.record(kEmfSelectObject, Params().u32(3));
    e.record(kEmfMoveTo, Params().longs({0, 20})).record(kEmfLineTo, Params().longs({480, 20}));
    Picture p = DecodeEmf(e);
    ASSERT_EQ(p.width, 480);
    std::vector<std::uint8_t> bytes = e.bytes();
    Picture big = picture::DecodeEmfToFill({bytes.data(), bytes.size()}, ScreenSize{1920, 1080});
    ASSERT_EQ(big.width, 2160);
    ASSERT_EQ(big.height, 1080);
    // The rectangle: (540, 270)-(1620, 810), sharp.
    EXPECT_EQ(Rgb(big, 539, 500), 0xFFFFFFu);
    EXPECT_EQ(Rgb(big, 540, 500), 0x000000u);
    EXPECT_EQ(Rgb(big, 1619, 500), 0x000000u);
    EXPECT_EQ(Rgb(big, 1620, 500), 0xFFFFFFu);
    EXPECT_EQ(Rgb(big, 1000, 269), 0xFFFFFFu);
    EXPECT_EQ(Rgb(big, 1000, 270), 0x000000u);
    // The line at y 20 becomes one about y 90, still thin.
    int dark = 0;
    for (int y = 60; y < 120; ++y) dark += Dark(big, 100, y);
    EXPECT_GE(dark, 1);
    EXPECT_LE(dark, 2);

    WmfWriter w = WmfWriter::Plain();
    w.record(kWmfCreatePen, Params().u16(5).i16(0).i16(0).u32(0));
    w.record(kWmfCreateBrush, Params().u16(0).u32(0).u16(0));
    w.record(kWmfSelectObject, Params().u16(0)).record(kWmfSelectObject, Params().u16(1));
    w.record(kWmfRectangle, Params().words({350, 600, 300, 500}));  // 100 x 50 drawn
    std::vector<std::uint8_t> plain = w.bytes();
    Picture drawn = picture::DecodeWmfToFill({plain.data(), plain.size()}, ScreenSize{1920, 1080});
    EXPECT_EQ(drawn.width, 2160);
    EXPECT_EQ(drawn.height, 1080);
    EXPECT_EQ(Rgb(drawn, 1080, 540), 0x000000u);
}

}  // namespace
}  // namespace scenara
