// The enhanced metafile decoder on small files written for each behaviour: the header and the
// picture's size, mapping modes and world transforms, paths, regions, saved states, objects,
// text, bitmaps, and records that lie.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"
#include "support/MetafileColours.h"
#include "support/MetafileWriter.h"

namespace scenara {
namespace {

// EmfWriter and the colours of tests/support.
using namespace test;

// Record types, as the format numbers them.
enum : std::uint32_t {
    kPolyline16 = 87,
    kSetWindowExtEx = 9,
    kSetViewportExtEx = 11,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kSetTextColor = 24,
    kMoveToEx = 27,
    kSaveDc = 33,
    kRestoreDc = 34,
    kSetWorldTransform = 35,
    kModifyWorldTransform = 36,
    kSelectObject = 37,
    kCreatePen = 38,
    kCreateBrushIndirect = 39,
    kDeleteObject = 40,
    kEllipse = 42,
    kRectangle = 43,
    kLineTo = 54,
    kBeginPath = 59,
    kEndPath = 60,
    kFillPath = 62,
    kStrokePath = 64,
    kSelectClipPath = 67,
    kAbortPath = 68,
    kComment = 70,
    kFillRgn = 71,
    kExtSelectClipRgn = 75,
    kBitBlt = 76,
    kStretchDiBits = 81,
    kExtCreateFontIndirectW = 82,
    kExtTextOutW = 84,
    kAlphaBlend = 114,
    kTransparentBlt = 116,
    kStretchBlt = 77,
    kPolyBezier16 = 85,
    kAngleArc = 41,
    kCreateMonoBrush = 93,
    kCreateDibPatternBrushPt = 94,
    kSetBkColor = 25,
    kGradientFill = 118,
};

// The top bit of an object index marks a stock object: 0x80000004 is the black brush, which no
// test can confuse with an object it created at index 4.
constexpr std::uint32_t kStock = 0x80000000u;
constexpr std::uint32_t kBlackBrush = kStock | 4, kNullBrush = kStock | 5, kNullPen = kStock | 8;

Picture Decode(const std::vector<std::uint8_t>& bytes) {
    return picture::DecodeEmf({bytes.data(), bytes.size()});
}
Picture Decode(const EmfWriter& w) {
    return Decode(w.bytes());
}

// The fields after the index are the style, 0 for solid, then the colour and the hatch, which a
// solid brush does not use.
Params Brush(std::uint32_t index, std::uint32_t rgb) {
    return Params().u32(index).u32(0).u32(Ref(rgb)).u32(0);
}
// A pen's width is stored as a point, of which only the x counts; the zero after it is the unused
// y.
Params Pen(std::uint32_t index, std::uint32_t rgb, int width) {
    return Params().u32(index).u32(0).i32(width).i32(0).u32(Ref(rgb));
}
Params Select(std::uint32_t index) {
    return Params().u32(index);
}
// Four longs serve both as a shape's rectangle and as the bounds that begin many records. Those
// records chain their further fields onto the result, as in Rect(0, 0, 0, 0).u32(4).
Params Rect(int left, int top, int right, int bottom) {
    return Params().longs({left, top, right, bottom});
}
// The order is that of the format's matrix: x' = a * x + c * y + e and y' = b * x + d * y + f.
// Swapping b and c would turn a rotation the other way.
Params Xform(float a, float b, float c, float d, float e, float f) {
    return Params().f32(a).f32(b).f32(c).f32(d).f32(e).f32(f);
}
// RGNDATA: its header and rectangles.
Params Region(const std::vector<std::vector<int>>& rects) {
    Params p;
    // The header is 32 bytes: its own size, type 1 for rectangles, their count, their size in
    // bytes and the bounds. Two rectangles give 32, 1, 2, 32 and a region of 64 bytes.
    p.u32(32)
        .u32(1)
        .u32(static_cast<std::uint32_t>(rects.size()))
        .u32(static_cast<std::uint32_t>(16 * rects.size()));
    // The bounds are left empty, so the tests pass only if the region is taken from its
    // rectangles; clipping to these bounds would leave nothing painted.
    p.longs({0, 0, 0, 0});
    for (const auto& r : rects) p.longs({r[0], r[1], r[2], r[3]});
    return p;
}

// A 100 x 100 picture in pixels with no pen and the given brush selected.
EmfWriter Canvas(std::uint32_t brushRgb = kRed) {
    // The null pen keeps outlines out of the sampled pixels. Index 1 is taken by the brush, so
    // tests that start from this canvas create their own objects from index 2.
    EmfWriter w = EmfWriter::Pixels(100, 100);
    w.record(kSelectObject, Select(kNullPen));
    w.record(kCreateBrushIndirect, Brush(1, brushRgb)).record(kSelectObject, Select(1));
    return w;
}

// ---- the header and the picture's size ----

TEST(EmfHeader, ContentThatIsNoEnhancedMetafileFailsAsInvalidPicture) {
    std::vector<std::uint8_t> good = EmfWriter::Pixels(10, 10).bytes();
    // Each call changes a fresh copy of the good file, so every case made this way is wrong in
    // exactly one byte.
    auto changed = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> b = good;
        b[at] = value;
        return b;
    };
    // The header record starts with its type at byte 0 and its size at byte 4, both little-endian.
    // Setting byte 6 therefore adds 65536 to the size, far more than this small file holds. The
    // smallest header is 88 bytes, so 87 cuts off its last byte.
    std::vector<std::vector<std::uint8_t>> cases = {
        {},
        std::vector<std::uint8_t>(good.begin(), good.begin() + 87),  // cut inside the header
        changed(0, 2),                                               // not a header record
        changed(40, 'X'),                                            // no " EMF" signature
        changed(4, 80),                                              // a header of 80 bytes
        changed(6, 1),                                               // larger than the file
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Only RuntimeError is caught, so an exception of any other type escapes and fails the
        // test as well.
        try {
            Decode(cases[i]);
            ADD_FAILURE() << "case " << i << " decoded";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.Number(), err::InvalidPicture) << "case " << i;
        }
    }
}

TEST(EmfSize, IsTheFrameAt96Dpi) {
    // An inch is 2540 units, so 5080 gives 5080 / 2540 * 96 = 192 pixels. 254000 would give 9600
    // and is capped at 4096, the other side shrinking in proportion from 4800 to 2048. In the last
    // case the width would come to less than one pixel and is held at 1.
    struct Case {
        int right, bottom;  // hundredths of a millimetre, from 0, 0
        int width, height;
    } cases[] = {
        {5080, 2540, 192, 96},         // 2 x 1 inches
        {254000, 127000, 4096, 2048},  // 100 x 50 inches: the longer side capped
        {10, 254000, 1, 4096},         // never less than a pixel
    };
    for (const Case& c : cases) {
        EmfWriter w = EmfWriter::Pixels(10, 10);
        w.frame(0, 0, c.right, c.bottom);
        Picture p = Decode(w);
        EXPECT_EQ(p.width, c.width) << c.right << " x " << c.bottom;
        EXPECT_EQ(p.height, c.height) << c.right << " x " << c.bottom;
    }
    // Without a frame, the bounds in device pixels.
    EmfWriter w = EmfWriter::Pixels(10, 10);
    // Bounds include their last pixel, so 0 to 199 is 200 pixels wide, not 199.
    w.frame(0, 0, 0, 0).bounds(0, 0, 199, 99);
    Picture p = Decode(w);
    EXPECT_EQ(p.width, 200);
    EXPECT_EQ(p.height, 100);
}

TEST(EmfSize, DeviceUnitsAreThoseOfTheReferenceDevice) {
    // One inch of frame, drawn for a 1200-dpi device: 600 device pixels are half the picture.
    EmfWriter w = EmfWriter::Pixels(96, 96);
    // 12000 pixels over 254 mm, which is 10 inches, make 1200 dpi. The rectangle's 600 units are
    // then half an inch, or 48 of the picture's 96 pixels, and the samples at 24 and 72 lie on
    // either side of that edge.
    w.device(12000, 12000, 254, 254);
    w.record(kSelectObject, Select(kNullPen)).record(kSelectObject, Select(kBlackBrush));
    w.record(kRectangle, Rect(0, 0, 600, 1200));
    Picture p = Decode(w);
    ASSERT_EQ(p.width, 96);
    EXPECT_EQ(Rgb(p, 24, 48), kBlack);
    EXPECT_EQ(Rgb(p, 72, 48), kWhite);
}

// ---- mapping and world transforms ----

TEST(EmfMapping, IsotropicKeepsUnitsSquareAnisotropicStretches) {
    // Mode 7 is isotropic and 8 anisotropic. A window of 100 x 100 on a viewport of 200 x 100 asks
    // for scales of 2 and 1. Anisotropic keeps both and the square fills the picture; isotropic
    // uses the smaller for both axes, so the square ends at x = 100 and x = 150 stays white.
    for (int mode : {7, 8}) {
        EmfWriter w = EmfWriter::Pixels(200, 100);
        w.record(kSelectObject, Select(kNullPen)).record(kSelectObject, Select(kBlackBrush));
        w.record(kSetMapMode, Params().u32(static_cast<std::uint32_t>(mode)));
        w.record(kSetWindowExtEx, Params().longs({100, 100}));
        w.record(kSetViewportExtEx, Params().longs({200, 100}));
        w.record(kRectangle, Rect(0, 0, 100, 100));
        Picture p = Decode(w);
        EXPECT_EQ(Rgb(p, 50, 50), kBlack) << mode;
        EXPECT_EQ(Rgb(p, 150, 50) == kBlack, mode == 8) << mode;
    }
}

TEST(EmfMapping, AnisotropicStartsFromTheExtentsOfTextMode) {
    // Only the window's extent is set: the viewport keeps MM_TEXT's 1 by 1.
    EmfWriter w = Canvas(kBlack);
    w.record(kSetMapMode, Params().u32(8));
    w.record(kSetWindowExtEx, Params().longs({2, 2}));
    w.record(kRectangle, Rect(0, 0, 100, 100));  // 50 x 50 pixels
    Picture p = Decode(w);
    EXPECT_EQ(Rgb(p, 25, 25), kBlack);
    EXPECT_EQ(Rgb(p, 75, 75), kWhite);
}

TEST(EmfMapping, WorldTransformsComposeInTheOrderAsked) {
    struct Case {
        const char* what;
        int mode;  // MWT_LEFTMULTIPLY 2, MWT_RIGHTMULTIPLY 3
        int inside, outside;
    } cases[] = {
        // Translate by 50, then: left: x * 0.5 + 50 (50 to 70); right: (x + 50) * 0.5 (25 to 45).
        {"left", 2, 60, 35},
        {"right", 3, 35, 60},
    };
    for (const Case& c : cases) {
        EmfWriter w = Canvas(kBlack);
        w.record(kSetWorldTransform, Xform(1, 0, 0, 1, 50, 0));
        // The mode follows the matrix's six floats in the record. Left multiplication applies the
        // new matrix before the one already set, right multiplication after it.
        w.record(kModifyWorldTransform,
                 Xform(0.5f, 0, 0, 1, 0, 0).u32(static_cast<std::uint32_t>(c.mode)));
        w.record(kRectangle, Rect(0, 0, 40, 100));
        Picture p = Decode(w);
        EXPECT_EQ(Rgb(p, c.inside, 50), kBlack) << c.what;
        EXPECT_EQ(Rgb(p, c.outside, 50), kWhite) << c.what;
    }
}

TEST(EmfMapping, AnUnusableWorldTransformIsIgnored) {
    // Zero gives a matrix that flattens everything to a point, and the others give coordinates
    // that no pixel can hold. Ignoring the record leaves the identity in force, so the rectangle
    // must appear at its own 0 to 50.
    for (float bad : {0.0f, NAN, INFINITY, 1e30f}) {
        EmfWriter w = Canvas(kBlack);
        w.record(kSetWorldTransform, Xform(bad, 0, 0, bad, 0, 0));
        w.record(kRectangle, Rect(0, 0, 50, 100));
        Picture p = Decode(w);
        EXPECT_EQ(Rgb(p, 25, 50), kBlack) << bad;
        EXPECT_EQ(Rgb(p, 75, 50), kWhite) << bad;
    }
}

TEST(EmfMapping, RotatedWorldTurnsTheShapes) {
    EmfWriter w = Canvas(kBlack);
    // A quarter turn about the picture's centre: x' = -(y - 50) + 50, y' = (x - 50) + 50.
    w.record(kSetWorldTransform, Xform(0, 1, -1, 0, 100, 0));
    w.record(kRectangle, Rect(0, 0, 100, 30));  // the top band becomes the right band
    Picture p = Decode(w);
    // The matrix maps (x, y) to (100 - y, x), so the band from y = 0 to 30 lands between x = 70
    // and 100. The point (50, 15) would be black if the transform were not applied.
    EXPECT_EQ(Rgb(p, 85, 50), kBlack);
    EXPECT_EQ(Rgb(p, 50, 15), kWhite);
}

TEST(EmfShapes, BezierCurvesPassThroughTheirShape) {
    EmfWriter w = EmfWriter::Pixels(100, 100);
    w.record(kCreatePen, Pen(1, kBlack, 3)).record(kSelectObject, Select(1));
    // From (10, 90) to (90, 90), pulled up by (10, 10) and (90, 10): its middle is at (50, 30).
    w.record(
        kPolyBezier16,
        Rect(0, 0, 0, 0).u32(4).u16(10).u16(90).u16(10).u16(10).u16(90).u16(10).u16(90).u16(90));
    Picture p = Decode(w);
    // Half way along the curve y is (90 + 3 * 10 + 3 * 10 + 90) / 8 = 30. Straight lines through
    // the four points would instead cross (50, 10), which is checked to be white below.
    EXPECT_TRUE(Near(Rgb(p, 50, 30), kBlack, 60));
    EXPECT_EQ(Rgb(p, 50, 60), kWhite);
    EXPECT_EQ(Rgb(p, 50, 10), kWhite);
}

TEST(EmfShapes, AngleArcDrawsFromTheCurrentPositionAndMovesIt) {
    EmfWriter w = EmfWriter::Pixels(100, 100);
    w.record(kCreatePen, Pen(1, kBlack, 3)).record(kSelectObject, Select(1));
    w.record(kMoveToEx, Params().longs({10, 50}));
    // A half circle of radius 30 about (50, 50) from 180 degrees, sweeping 180 degrees
    // counterclockwise: from nine o'clock under the centre to three o'clock.
    w.record(kAngleArc, Params().longs({50, 50}).u32(30).f32(180).f32(180));
    // The arc ends at (80, 50). Only if the current position moved there does this line run
    // straight up through (80, 30); from the old position it would slant across the picture and
    // miss that point.
    w.record(kLineTo, Params().longs({80, 10}));
    Picture p = Decode(w);
    EXPECT_TRUE(Near(Rgb(p, 15, 50), kBlack, 60));  // the line to the arc's start
    EXPECT_TRUE(Near(Rgb(p, 50, 80), kBlack, 60));  // the arc's lowest point
    EXPECT_EQ(Rgb(p, 50, 20), kWhite);              // not over the top
    EXPECT_TRUE(Near(Rgb(p, 80, 30), kBlack, 60));  // the line from the arc's end
}

TEST(EmfShapes, PatternBrushesTileTheirBitmap) {
    // A 2 x 2 checker: in its own colours, and as a monochrome brush in the text and
    // background colours.
    std::vector<std::uint8_t> checker = test::Dib1({0x40, 0x80}, 2, kBlack, kWhite);
    // Both record types have the same layout, so one set of parameters serves for the two.
    for (std::uint32_t type : {kCreateDibPatternBrushPt, kCreateMonoBrush}) {
        EmfWriter w = EmfWriter::Pixels(100, 100);
        w.record(kSetTextColor, Params().u32(Ref(kRed)))
            .record(kSetBkColor, Params().u32(Ref(kBlue)));
        w.record(kSelectObject, Select(kNullPen));
        // Offsets count from the start of the record, with its 8 bytes of type and size: 8 + 6 * 4
        // = 32 is where the bitmap begins. Its header and two palette entries take 40 + 2 * 4 = 48
        // bytes, so the bits start at 80, and two rows padded to 4 bytes each make 8.
        w.record(type, Params().u32(1).u32(0).u32(32).u32(48).u32(80).u32(8).append(checker));
        w.record(kSelectObject, Select(1)).record(kRectangle, Rect(-1, -1, 101, 101));
        Picture p = Decode(w);
        // In a monochrome brush a 0 bit takes the text colour and a 1 bit the background colour,
        // whatever the bitmap's palette says. The other type must keep the palette's black and
        // white although both colours are set.
        std::uint32_t zero = type == kCreateMonoBrush ? kRed : kBlack;
        std::uint32_t one = type == kCreateMonoBrush ? kBlue : kWhite;
        // Four pixels each way cover two repeats of the 2 x 2 tile, so the check sees a wrong
        // phase as well as a wrong colour.
        for (int y = 10; y < 14; ++y) {
            for (int x = 10; x < 14; ++x)
                EXPECT_EQ(Rgb(p, x, y), (x + y) % 2 ? one : zero) << type << " " << x << "," << y;
        }
    }
}

// ---- paths ----

TEST(EmfPaths, FillStrokeClipAndAbort) {
    // A shape drawn between the two path records is collected and not painted; the last case below
    // relies on this when it expects white after the path is dropped.
    auto path = [](EmfWriter& w) {
        w.record(kBeginPath).record(kRectangle, Rect(20, 20, 80, 80)).record(kEndPath);
    };
    {
        EmfWriter w = Canvas();
        path(w);
        w.record(kFillPath, Rect(0, 0, 0, 0));
        Picture p = Decode(w);
        EXPECT_TRUE(Near(Rgb(p, 50, 50), kRed));
        EXPECT_EQ(Rgb(p, 10, 10), kWhite);
    }
    {
        EmfWriter w = Canvas();
        w.record(kCreatePen, Pen(2, kBlue, 4)).record(kSelectObject, Select(2));
        path(w);
        w.record(kStrokePath, Rect(0, 0, 0, 0));
        Picture p = Decode(w);
        // The pen is 4 wide and centred on the outline, so it covers about x = 18 to 22 and the
        // sample at 20 falls in its middle.
        EXPECT_TRUE(Near(Rgb(p, 20, 50), kBlue));
        EXPECT_EQ(Rgb(p, 50, 50), kWhite);  // a stroke does not fill
    }
    {
        EmfWriter w = Canvas();
        // The circle has radius 50 about (50, 50). The corner samples lie some 65 pixels from the
        // centre, so they stay white only if the rectangle below is clipped to the circle.
        w.record(kBeginPath).record(kEllipse, Rect(0, 0, 100, 100)).record(kEndPath);
        w.record(kSelectClipPath, Params().u32(5));  // RGN_COPY
        w.record(kRectangle, Rect(0, 0, 100, 100));
        Picture p = Decode(w);
        EXPECT_TRUE(Near(Rgb(p, 50, 50), kRed));
        EXPECT_EQ(Rgb(p, 3, 3), kWhite);
        EXPECT_EQ(Rgb(p, 96, 96), kWhite);
    }
    {
        EmfWriter w = Canvas();
        path(w);
        // With the path dropped, the fill has nothing to paint, so the centre keeps its white.
        w.record(kAbortPath).record(kFillPath, Rect(0, 0, 0, 0));
        Picture p = Decode(w);
        EXPECT_EQ(Rgb(p, 50, 50), kWhite);
    }
}

// ---- regions and saved states ----

TEST(EmfRegions, ClipRegionsCombineByTheirMode) {
    // The modes are 1 and, 2 or, 4 difference and 5 copy. Each case lists its selections in order,
    // and one point in each of three quarters tells the results apart: the left half and then the
    // top half, for instance, leave only the top left.
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::vector<std::vector<int>>>> selects;  // mode, rectangles
        bool topLeft, topRight, bottomLeft;
    } cases[] = {
        {"copy", {{5, {{0, 0, 50, 100}}}}, true, false, true},
        {"and", {{5, {{0, 0, 50, 100}}}, {1, {{0, 0, 100, 50}}}}, true, false, false},
        {"or", {{5, {{0, 0, 50, 50}}}, {2, {{50, 0, 100, 50}}}}, true, true, false},
        {"diff", {{5, {{0, 0, 100, 100}}}, {4, {{0, 50, 100, 100}}}}, true, true, false},
        {"two rectangles", {{5, {{0, 0, 50, 50}, {0, 50, 50, 100}}}}, true, false, true},
        {"none again", {{5, {{0, 0, 10, 10}}}, {5, {}}}, true, true, true},
    };
    for (const Case& c : cases) {
        EmfWriter w = Canvas();
        for (const auto& [mode, rects] : c.selects) {
            // A copy with no region data, its size given as 0, removes the clip altogether.
            // Region() with no rectangles would still write a 32-byte header and describe an empty
            // region instead.
            Params region = rects.empty() ? Params() : Region(rects);
            w.record(kExtSelectClipRgn, Params()
                                            .u32(static_cast<std::uint32_t>(region.size()))
                                            .u32(static_cast<std::uint32_t>(mode))
                                            .append(region.bytes()));
        }
        w.record(kRectangle, Rect(0, 0, 100, 100));
        Picture p = Decode(w);
        EXPECT_EQ(Near(Rgb(p, 25, 25), kRed), c.topLeft) << c.what;
        EXPECT_EQ(Near(Rgb(p, 75, 25), kRed), c.topRight) << c.what;
        EXPECT_EQ(Near(Rgb(p, 25, 75), kRed), c.bottomLeft) << c.what;
    }
}

TEST(EmfRegions, FillRgnPaintsItsRectanglesWithTheBrush) {
    EmfWriter w = Canvas();
    w.record(kCreateBrushIndirect, Brush(2, kBlue));
    Params region = Region({{0, 0, 50, 50}, {50, 50, 100, 100}});
    // The record names its brush by index, here 2, while the canvas still has the red brush 1
    // selected. Blue pixels show that the record's brush was used and not the selected one.
    w.record(kFillRgn, Rect(0, 0, 100, 100)
                           .u32(static_cast<std::uint32_t>(region.size()))
                           .u32(2)
                           .append(region.bytes()));
    Picture p = Decode(w);
    EXPECT_TRUE(Near(Rgb(p, 25, 25), kBlue));
    EXPECT_TRUE(Near(Rgb(p, 75, 75), kBlue));
    EXPECT_EQ(Rgb(p, 75, 25), kWhite);
}

TEST(EmfStates, RestoringAStateThatIsNotThereChangesNothing) {
    EmfWriter w = Canvas();
    w.record(kCreateBrushIndirect, Brush(2, kBlue));
    w.record(kSaveDc).record(kSelectObject, Select(2));
    // Only one state is saved, so -5 reaches too deep and 0 names none. Neither may use up the
    // saved state, because the restore by -1 further down still needs it to bring the red brush
    // back.
    w.record(kRestoreDc, Params().i32(-5)).record(kRestoreDc, Params().i32(0));
    w.record(kRectangle, Rect(0, 0, 50, 100));  // still blue
    w.record(kRestoreDc, Params().i32(-1));
    w.record(kRectangle, Rect(50, 0, 100, 100));  // red again
    Picture p = Decode(w);
    EXPECT_TRUE(Near(Rgb(p, 25, 50), kBlue));
    EXPECT_TRUE(Near(Rgb(p, 75, 50), kRed));
}

// ---- objects ----

TEST(EmfObjects, StockAndCreatedObjectsAreSelectedByTheirIndex) {
    EmfWriter w = Canvas();
    // Each quarter of the picture tests one selection. With no pen selected, a quarter drawn with
    // the null brush stays white, and red anywhere would mean that the canvas's brush was still in
    // use.
    w.record(kSelectObject, Select(kBlackBrush)).record(kRectangle, Rect(0, 0, 50, 50));
    w.record(kSelectObject, Select(kNullBrush)).record(kRectangle, Rect(50, 0, 100, 50));
    // A deleted object cannot be selected: the null brush stays.
    w.record(kDeleteObject, Select(1)).record(kSelectObject, Select(1));
    w.record(kRectangle, Rect(0, 50, 50, 100));
    // Index 0 is the metafile's own: nothing is created there.
    w.record(kCreateBrushIndirect, Brush(0, kBlue)).record(kSelectObject, Select(0));
    w.record(kRectangle, Rect(50, 50, 100, 100));
    Picture p = Decode(w);
    EXPECT_EQ(Rgb(p, 25, 25), kBlack);
    EXPECT_EQ(Rgb(p, 75, 25), kWhite);
    EXPECT_EQ(Rgb(p, 25, 75), kWhite);
    EXPECT_EQ(Rgb(p, 75, 75), kWhite);
}

// ---- text ----

Params Font(std::uint32_t index, int height, const std::string& face) {
    Params p;
    // After the index come height, width, escapement, orientation and weight, 400 being normal,
    // and then eight one-byte fields written as two zero words. A negative height measures the
    // characters themselves and not the whole line cell.
    p.u32(index).i32(height).i32(0).i32(0).i32(0).i32(400).u32(0).u32(0);
    p.wide(face);
    // The face name fills a fixed 32 UTF-16 units; the zeros also end the string for names of up
    // to 31 characters.
    for (std::size_t i = face.size(); i < 32; ++i) p.u16(0);
    return p;
}

// ExtTextOutW of `text` at (x, y); `offString` and `count` may lie.
Params TextW(int x, int y, const std::string& text, const std::vector<int>& dx = {},
             std::uint32_t offString = 76, std::uint32_t count = 0xFFFFFFFF) {
    // 0xFFFFFFFF stands for the true length of the text, so it is the one count that a test cannot
    // pass as a lie.
    std::uint32_t n = count == 0xFFFFFFFF ? static_cast<std::uint32_t>(text.size()) : count;
    // The advances follow the string, rounded up to 4 bytes: two characters put them at 76 + 4 =
    // 80, three at 76 + 8 = 84. The padding after the text below must agree with this.
    std::uint32_t offDx =
        dx.empty() ? 0 : static_cast<std::uint32_t>(76 + (text.size() * 2 + 3) / 4 * 4);
    Params p;
    // The string starts at byte 76: 8 of type and size, 16 of bounds, 4 of graphics mode and 8 of
    // scales make 36, and the position, count, offsets, options, rectangle and advance offset add
    // 40.
    p.longs({0, 0, -1, -1}).u32(1).f32(0).f32(0);
    p.i32(x).i32(y).u32(n).u32(offString).u32(0).longs({0, 0, -1, -1}).u32(offDx);
    p.wide(text).pad(4);
    for (int d : dx) p.i32(d);
    return p;
}

// A column counts when any of its pixels is clearly not white, whatever its colour. If there are
// none, first is the width and last is -1, so a test that compares them with real positions fails
// on an empty picture.
int DarkColumns(const Picture& p, int& first, int& last) {
    int count = 0;
    first = p.width, last = -1;
    for (int x = 0; x < p.width; ++x) {
        bool dark = false;
        for (int y = 0; y < p.height && !dark; ++y) dark = !Near(Rgb(p, x, y), kWhite, 60);
        if (dark)
            count++, first = std::min(first, x), last = std::max(last, x);
    }
    return count;
}

TEST(EmfText, ExtTextOutDrawsInTheTextColourAtItsAdvances) {
    EmfWriter w = EmfWriter::Pixels(100, 100);
    w.record(kExtCreateFontIndirectW, Font(1, -30, "Arial")).record(kSelectObject, Select(1));
    w.record(kSetBkMode, Params().u32(1)).record(kSetTextColor, Params().u32(Ref(kBlue)));
    w.record(kExtTextOutW, TextW(5, 10, "II", {70, 10}));
    Picture p = Decode(w);
    int first, last;
    DarkColumns(p, first, last);
    EXPECT_LT(first, 15);
    EXPECT_GT(last, 75);  // the second I stands 70 pixels after the first
    bool blue = false;
    // The column after the first dark one is searched, since the outermost column of a letter may
    // be a blend with the background.
    for (int y = 10; y < 40; ++y) blue = blue || Near(Rgb(p, first + 1, y), kBlue, 40);
    EXPECT_TRUE(blue);
}

TEST(EmfText, AStringThatDoesNotFitItsRecordDrawsNothing) {
    // The first two cases run past the record by their count or their offset. 0xFFFFFFF0 would
    // read as -16 if taken as signed. 0x7FFFFFFF characters are 0xFFFFFFFE bytes, and adding 76 in
    // 32 bits wraps round to 74, which would look like an end inside the record.
    for (auto [offString, count] : {std::pair<std::uint32_t, std::uint32_t>{76, 5000},
                                    {5000, 2},
                                    {0xFFFFFFF0u, 2},
                                    {76, 0x7FFFFFFF}}) {
        EmfWriter w = EmfWriter::Pixels(100, 100);
        w.record(kExtCreateFontIndirectW, Font(1, -30, "Arial")).record(kSelectObject, Select(1));
        w.record(kExtTextOutW, TextW(5, 10, "II", {}, offString, count));
        Picture p = Decode(w);
        int first, last;
        EXPECT_EQ(DarkColumns(p, first, last), 0) << offString << " " << count;
    }
}

// ---- bitmaps ----

std::vector<std::uint8_t> Quadrants() {
    // Rows are given from the top: red and green above blue and white. With four different
    // colours, a single sample tells which pixel of the bitmap was taken.
    return test::Dib24({{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}});
}

// StretchDIBits of the 2 x 2 quadrants' source rectangle onto the whole picture.
Params StretchDiBits(int xSrc, int ySrc, int cxSrc, int cySrc, std::uint32_t rop = 0x00CC0020) {
    std::vector<std::uint8_t> dib = Quadrants();
    Params p;
    // The fixed part is 80 bytes: 8 of type and size, 16 of bounds, 24 of positions and source
    // size, 16 of offsets and sizes, 8 of usage and raster operation, 8 of target size. The
    // 40-byte bitmap header follows without a palette, so the bits start at 120.
    p.longs({0, 0, 99, 99}).longs({0, 0, xSrc, ySrc, cxSrc, cySrc});
    p.u32(80).u32(40).u32(120).u32(static_cast<std::uint32_t>(dib.size() - 40));
    p.u32(0).u32(rop).longs({100, 100}).append(dib);
    return p;
}

TEST(EmfBitmaps, StretchDiBitsTakesItsSourceRectangleFromTheBottomOfTheBitmap) {
    struct Case {
        int x, y, cx, cy;
        std::uint32_t topLeft, bottomRight;
    } cases[] = {
        {0, 0, 2, 2, 0xFF0000, 0xFFFFFF},  // the whole bitmap
        {0, 0, 1, 1, 0x0000FF, 0x0000FF},  // its bottom left pixel
        {1, 1, 1, 1, 0x00FF00, 0x00FF00},  // its top right pixel
    };
    for (const Case& c : cases) {
        Picture p = Decode(EmfWriter::Pixels(100, 100).record(kStretchDiBits,
                                                              StretchDiBits(c.x, c.y, c.cx, c.cy)));
        // The samples lie near the corners, far from the seams at 50 where enlarging two pixels to
        // a hundred may blend their colours.
        EXPECT_TRUE(Near(Rgb(p, 10, 10), c.topLeft, 8))
            << c.x << "," << c.y << std::hex << " " << Rgb(p, 10, 10);
        EXPECT_TRUE(Near(Rgb(p, 90, 90), c.bottomRight, 8))
            << c.x << "," << c.y << std::hex << " " << Rgb(p, 90, 90);
    }
}

// A StretchBlt-shaped record (StretchBlt, TransparentBlt) of the 2 x 2 quadrants onto the
// whole picture.
Params Blt(std::uint32_t rop) {
    std::vector<std::uint8_t> dib = Quadrants();
    Params p;
    // TransparentBlt holds the colour to leave out where StretchBlt holds its raster operation, so
    // one parameter serves both. The fixed part is 108 bytes, the last 8 of them the source size
    // appended after the offsets.
    p.longs({0, 0, 99, 99}).longs({0, 0, 100, 100}).u32(rop).longs({0, 0});
    p.append(Xform(1, 0, 0, 1, 0, 0).bytes()).u32(0).u32(0);
    p.u32(108).u32(40).u32(148).u32(static_cast<std::uint32_t>(dib.size() - 40));
    p.longs({2, 2}).append(dib);
    return p;
}

TEST(EmfBitmaps, StretchBltCopiesItsBitmapAndTransparentBltLeavesOneColourOut) {
    EmfWriter copied = Canvas(kBlack);
    // The picture is painted black first, so that the bitmap's white pixel can be told from a part
    // that was never drawn.
    copied.record(kRectangle, Rect(-1, -1, 101, 101)).record(kStretchBlt, Blt(0x00CC0020));
    Picture p = Decode(copied);
    EXPECT_TRUE(Near(Rgb(p, 10, 10), 0xFF0000, 8));
    EXPECT_TRUE(Near(Rgb(p, 90, 90), 0xFFFFFF, 8));

    EmfWriter keyed = Canvas(kBlack);
    keyed.record(kRectangle, Rect(-1, -1, 101, 101)).record(kTransparentBlt, Blt(Ref(0xFFFFFF)));
    Picture q = Decode(keyed);
    EXPECT_TRUE(Near(Rgb(q, 10, 10), 0xFF0000, 8));
    EXPECT_TRUE(Near(Rgb(q, 90, 10), 0x00FF00, 8));
    EXPECT_EQ(Rgb(q, 90, 90), kBlack);  // the white pixel shows what was below
}

TEST(EmfBitmaps, BitBltWithoutABitmapPaintsTheBrush) {
    EmfWriter w = Canvas();
    Params blt;
    blt.longs({0, 0, 49, 99}).longs({0, 0, 50, 100}).u32(0x00F00021).longs({0, 0});
    // The zeros are the background colour, the usage and the four offsets and sizes of a bitmap
    // that is not there. Operation 0x00F00021 copies the pattern and needs no source, so the
    // record is valid without one.
    blt.append(Xform(1, 0, 0, 1, 0, 0).bytes()).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    w.record(kBitBlt, blt);
    Picture p = Decode(w);
    EXPECT_TRUE(Near(Rgb(p, 25, 50), kRed, 2));
    EXPECT_EQ(Rgb(p, 75, 50), kWhite);
}

TEST(EmfBitmaps, AlphaBlendMixesByTheConstantAlpha) {
    std::vector<std::uint8_t> dib = test::Dib24({{0xFF0000}});
    Params blend;
    blend.longs({0, 0, 99, 99}).longs({0, 0, 100, 100});
    blend.u8(0).u8(0).u8(128).u8(0);  // AC_SRC_OVER, constant alpha 128, no per-pixel alpha
    blend.longs({0, 0}).append(Xform(1, 0, 0, 1, 0, 0).bytes()).u32(0).u32(0);
    blend.u32(108).u32(40).u32(148).u32(static_cast<std::uint32_t>(dib.size() - 40));
    blend.longs({1, 1}).append(dib);
    Picture p = Decode(EmfWriter::Pixels(100, 100).record(kAlphaBlend, blend));
    // Red at alpha 128 over white leaves green and blue at 255 * (255 - 128) / 255 = 127, or 0x7F,
    // while red stays at 255.
    EXPECT_TRUE(Near(Rgb(p, 50, 50), 0xFF7F7F, 4)) << std::hex << Rgb(p, 50, 50);
}

TEST(EmfBitmaps, GradientFillRunsBetweenItsCornerColours) {
    Params g;
    g.longs({0, 0, 99, 99}).u32(2).u32(1).u32(0);  // two vertices, one rectangle, horizontal
    // A vertex is a position and four 16-bit channels whose high byte is the 8-bit value, so
    // 0xFF00 is full intensity. The two numbers at the end of the record are the indexes of the
    // rectangle's corner vertices.
    g.longs({0, 0}).u16(0xFF00).u16(0).u16(0).u16(0);
    g.longs({100, 100}).u16(0).u16(0).u16(0xFF00).u16(0);
    g.u32(0).u32(1);
    Picture p = Decode(EmfWriter::Pixels(100, 100).record(kGradientFill, g));
    EXPECT_TRUE(Near(Rgb(p, 1, 50), 0xFF0000, 8));
    EXPECT_TRUE(Near(Rgb(p, 98, 50), 0x0000FF, 8));
    EXPECT_TRUE(Near(Rgb(p, 50, 50), 0x800080, 12));
}

TEST(EmfBitmaps, AShadedTriangleReachingFarOutsideIsShadedWhereItMeetsThePicture) {
    // Red, green and blue corners a million pixels out: the picture's centre lies half way to
    // red and a quarter way to each of the others.
    const int L = 1000000;
    Params g;
    g.longs({0, 0, 99, 99}).u32(3).u32(1).u32(2);  // three vertices, one triangle
    g.longs({50 - L, 50 - L}).u16(0xFF00).u16(0).u16(0).u16(0);
    g.longs({50 + 3 * L, 50 - L}).u16(0).u16(0xFF00).u16(0).u16(0);
    g.longs({50 - L, 50 + 3 * L}).u16(0).u16(0).u16(0xFF00).u16(0);
    g.u32(0).u32(1).u32(2);
    Picture p = Decode(EmfWriter::Pixels(100, 100).record(kGradientFill, g));
    EXPECT_TRUE(Near(Rgb(p, 50, 50), 0x804040, 6)) << std::hex << Rgb(p, 50, 50);
    // Moving 50 pixels in a triangle 4,000,000 wide changes the weights by about a
    // hundred-thousandth, so the corner has the centre's colour. Twice the triangle's area is
    // 1.6e13, which does not fit in 32-bit arithmetic.
    EXPECT_TRUE(Near(Rgb(p, 0, 0), 0x804040, 6)) << std::hex << Rgb(p, 0, 0);
}

// ---- records that lie, and many records ----

TEST(EmfRecords, ARecordThatLiesIsSkippedAndOneThatRunsPastTheFileEndsPlay) {
    EmfWriter w = Canvas();
    w.record(kRectangle, Rect(0, 0, 50, 50));
    w.record(kPolyline16, Rect(0, 0, 0, 0).u32(100000).u16(0).u16(0));  // points it has not
    w.record(9999, Params().u32(1));                                    // no such record
    // An EMF+ comment: skipped, the plain drawing of a dual file follows.
    w.record(kComment, Params().u32(8).text("EMF+").u32(0x4001).u32(0));
    w.record(kRectangle, Rect(50, 0, 100, 50));
    // The stated size runs far past the end of the file, so play ends here. The sound record after
    // it would paint the same area, and the white sample at (50, 75) shows that neither was drawn.
    w.rawRecord(kRectangle, 0xFFFFFF00u, Rect(0, 50, 100, 100));
    w.record(kRectangle, Rect(0, 50, 100, 100));
    Picture p = Decode(w);
    EXPECT_TRUE(Near(Rgb(p, 25, 25), kRed));
    EXPECT_TRUE(Near(Rgb(p, 75, 25), kRed));
    EXPECT_EQ(Rgb(p, 50, 75), kWhite);
}

TEST(EmfRecords, ManyRecordsOverALargePictureStillEnd) {
    // Tens of thousands of records each filling a 4096 x 4096 picture, and long lines: the
    // drawing stops when its work is spent, and the picture comes back whole.
    EmfWriter w = EmfWriter::Pixels(4096, 4096);
    w.record(kSelectObject, Select(kNullPen)).record(kSelectObject, Select(kBlackBrush));
    // Drawn in full, these would paint 20000 * 4096 * 4096 pixels, over 3e11. The first one alone
    // already makes the picture black, so the result does not depend on where the drawing stops.
    for (int i = 0; i < 20000; ++i) w.record(kRectangle, Rect(-10, -10, 5000, 5000));
    w.record(kCreatePen, Pen(2, kBlue, 1)).record(kSelectObject, Select(2));
    for (int i = 0; i < 20000; ++i)
        w.record(kMoveToEx, Params().longs({-1000000, i}))
            .record(kLineTo, Params().longs({1000000, 4096 - i}));
    Picture p = Decode(w);
    EXPECT_EQ(p.width, 4096);
    EXPECT_EQ(p.height, 4096);
    // Every line crosses x = 0 at y = 2048 and is within 36 rows of that at x = 2000, so this
    // sample is black whether or not any line was drawn.
    EXPECT_EQ(Rgb(p, 2000, 100), kBlack);
}

}  // namespace
}  // namespace scenara
