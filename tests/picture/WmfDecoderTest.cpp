// The Windows metafile decoder on small files written for each behaviour: the header and the
// picture's size, the mapping of logical units, shapes, objects, clipping, text, bitmaps, and
// records that lie.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"
#include "support/MetafileColours.h"
#include "support/MetafileWriter.h"

namespace scenara {
namespace {

// WmfWriter and the colours of tests/support.
using namespace test;

// Record functions, as the format numbers them.
enum : std::uint16_t {
    kSaveDc = 0x001E,
    kSetBkMode = 0x0102,
    kSetMapMode = 0x0103,
    kSetPolyFillMode = 0x0106,
    kRestoreDc = 0x0127,
    kSelectObject = 0x012D,
    kSetTextAlign = 0x012E,
    kDeleteObject = 0x01F0,
    kSetBkColor = 0x0201,
    kSetTextColor = 0x0209,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kCreatePen = 0x02FA,
    kCreateFont = 0x02FB,
    kCreateBrush = 0x02FC,
    kPolygon = 0x0324,
    kExcludeClipRect = 0x0415,
    kIntersectClipRect = 0x0416,
    kEllipse = 0x0418,
    kRectangle = 0x041B,
    kTextOut = 0x0521,
    kPolyPolygon = 0x0538,
    kRoundRect = 0x061C,
    kPatBlt = 0x061D,
    kPie = 0x081A,
    kExtTextOut = 0x0A32,
    kDibStretchBlt = 0x0B41,
    kDibCreatePatternBrush = 0x0142,
    kBitBlt = 0x0922,
    kChord = 0x0830,
    kStretchDib = 0x0F43,
};

// The parser sees a pointer and a length over the vector, with no copy made here. Several tests
// decode a temporary writer and read the Picture in later statements, so the result must not refer
// back to these bytes.
Picture Decode(const std::vector<std::uint8_t>& bytes) {
    return picture::DecodeWmf({bytes.data(), bytes.size()});
}
Picture Decode(const WmfWriter& w) {
    return Decode(w.bytes());
}

// A 100 x 100 pixel picture whose logical units are its pixels.
WmfWriter Canvas100() {
    // 100 units at 96 to the inch, shown at 96 dpi, give 100 * 96 / 96 = 100 pixels a side. Tests
    // that set no window of their own rely on this to use the same numbers for coordinates and for
    // probed pixels.
    return WmfWriter::Placeable(0, 0, 100, 100, 96);
}

// Written in file order: style, colour, hatch. The defaults give a solid brush. Colours in these
// tests are 0xRRGGBB, while a COLORREF keeps red in its low byte, hence the pass through Ref.
Params Brush(std::uint32_t rgb, int style = 0, int hatch = 0) {
    return Params()
        .u16(static_cast<std::uint16_t>(style))
        .u32(Ref(rgb))
        .u16(static_cast<std::uint16_t>(hatch));
}
// The width is stored as a point, so a zero y word follows it. Leaving that word out would shift
// the colour by two bytes.
Params Pen(std::uint32_t rgb, int style = 0, int width = 0) {
    return Params().u16(static_cast<std::uint16_t>(style)).i16(width).i16(0).u32(Ref(rgb));
}
// Style 5 is PS_NULL, which draws nothing, so the colour is irrelevant. Without it a shape would
// get the device context's default black outline, which would disturb probes near its edges and
// the bounds of what is drawn.
Params NullPen() {
    return Pen(0, 5);
}
// Rectangle-like parameters: bottom, right, top, left.
Params Box(int left, int top, int right, int bottom) {
    // Metafile records store their arguments last to first, so Box(10, 20, 30, 40) writes 40, 30,
    // 20, 10. Pie, chord and round rectangle end with the same four words and append these bytes
    // after their own.
    return Params().words({bottom, right, top, left});
}
// The index is a slot in the file's object table, counted in order of creation from 0. Delete
// records take the same single word, so the tests use this for both.
Params Select(int index) {
    return Params().u16(static_cast<std::uint16_t>(index));
}

// A red filled rectangle, with no outline, over the given box, on a 100 x 100 picture.
WmfWriter RedBox(int left, int top, int right, int bottom) {
    // The pen takes slot 0 and the brush slot 1, and both stay selected. Tests that append more
    // records to the result count on that: a rectangle added later is red and has no outline.
    WmfWriter w = Canvas100();
    w.record(kCreatePen, NullPen()).record(kSelectObject, Select(0));
    w.record(kCreateBrush, Brush(kRed)).record(kSelectObject, Select(1));
    w.record(kRectangle, Box(left, top, right, bottom));
    return w;
}

// ---- the header and the picture's size ----

TEST(WmfHeader, ContentThatIsNoMetafileFailsAsInvalidPicture) {
    // The three 18-byte cases are whole 9-word headers with one field wrong each, words being
    // little-endian: a good one starts 1, 0 (type 1), 9, 0 (header size), 0, 3 (version 0x300).
    // The others stop before a header is complete, the first with no bytes at all.
    std::vector<std::vector<std::uint8_t>> cases = {
        {},
        {1, 0, 9, 0},                                            // cut inside the header
        {3, 0, 9, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // type 3
        {1, 0, 8, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // header of 8 words
        {1, 0, 9, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // version 0x700
        {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 100, 0},            // placeable key, then cut
    };
    // The loop catches by hand instead of using EXPECT_THROW because the error number matters as
    // well as the type, and so that each failure names its case. An exception of another type is
    // not caught here and fails the test.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        try {
            Decode(cases[i]);
            ADD_FAILURE() << "case " << i << " decoded";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.Number(), err::InvalidPicture) << "case " << i;
        }
    }
}

// The size is the frame's extent * 96 / inch, whichever edge comes first: 2880 * 96 / 1440 = 192,
// and -50 to 150 is 200 wide. For the capped frame both sides shrink by 4096 / 30000, so 15000
// becomes 2048.
TEST(WmfSize, IsThePlaceableFrameAt96Dpi) {
    struct Case {
        int left, top, right, bottom, inch, width, height;
    } cases[] = {
        {0, 0, 2880, 1440, 1440, 192, 96},     // 2 x 1 inches
        {-50, -20, 150, 80, 96, 200, 100},     // a frame away from the origin
        {150, 80, -50, -20, 96, 200, 100},     // edges given the other way round
        {0, 0, 30000, 15000, 96, 4096, 2048},  // the longer side capped, proportions kept
        {0, 0, 10, 30000, 96, 1, 4096},        // never less than a pixel
    };
    for (const Case& c : cases) {
        Picture p = Decode(WmfWriter::Placeable(c.left, c.top, c.right, c.bottom, c.inch));
        EXPECT_EQ(p.width, c.width) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
        EXPECT_EQ(p.height, c.height)
            << c.left << "," << c.top << "," << c.right << "," << c.bottom;
    }
}

TEST(WmfSize, WithoutPlaceableHeaderIsTheWindowTheFileSetsInTwips) {
    WmfWriter w = WmfWriter::Plain();
    // Window records hold y before x, so 1440, 2880 is a window 2880 wide and 1440 high. At 1440
    // twips to the inch that is 2 x 1 inches, or 192 x 96 pixels.
    w.record(kSetWindowOrg, Params().words({0, 0}))
        .record(kSetWindowExt, Params().words({1440, 2880}));
    Picture p = Decode(w);
    EXPECT_EQ(p.width, 192);
    EXPECT_EQ(p.height, 96);
}

TEST(WmfSize, WithoutFrameOrWindowIsWhatTheFileDraws) {
    WmfWriter w = WmfWriter::Plain();
    w.record(kCreatePen, NullPen()).record(kSelectObject, Select(0));
    w.record(kCreateBrush, Brush(kBlue)).record(kSelectObject, Select(1));
    // With neither frame nor window, a unit counts as one pixel and the bounds of the drawing
    // become the picture: 600 - 500 = 100 wide, 350 - 300 = 50 high. The top left corner moves to
    // (500, 300), so pixel (50, 25) is the middle of the box.
    w.record(kRectangle, Box(500, 300, 600, 350));
    Picture p = Decode(w);
    EXPECT_EQ(p.width, 100);
    EXPECT_EQ(p.height, 50);
    EXPECT_TRUE(Near(Rgb(p, 50, 25), kBlue));

    // A file that draws nothing has no picture.
    EXPECT_THROW(Decode(WmfWriter::Plain()), RuntimeError);
}

TEST(WmfSize, AnEmptyPlaceableFileIsWhite) {
    Picture p = Decode(Canvas100());
    // The size is asserted first, because the loop below would pass on an empty pixel array. The
    // value compared includes the top byte, so the white must be opaque too.
    ASSERT_EQ(p.pixels.size(), 100u * 100u);
    for (std::uint32_t px : p.pixels) ASSERT_EQ(px, 0xFFFFFFFFu);
}

// ---- mapping ----

TEST(WmfMapping, TheWindowTheFileSetsMapsOntoTheFrame) {
    // Each axis maps as pixel = (unit - origin) * 100 / extent. In the larger window 50 to 100
    // becomes 25 to 50, so 37 is about its middle. In the flipped one y = 50 gives (50 - 100) *
    // 100 / -100 = 50 and y = 100 gives 0, which puts the box in the top half.
    struct Case {
        const char* what;
        int orgX, orgY, extX, extY;
        int inX, inY, outX, outY;  // a pixel inside the box, and one outside
    } cases[] = {
        // The box (50, 50)-(100, 100) of a 100-unit window is the bottom right quarter.
        {"plain", 0, 0, 100, 100, 75, 75, 25, 25},
        // Of a 200-unit window, it is the middle of the top left quarter.
        {"larger window", 0, 0, 200, 200, 37, 37, 75, 75},
        // Moved by the origin: window (50, 50)-(150, 150) shows the box at the top left.
        {"origin", 50, 50, 100, 100, 25, 25, 75, 75},
        // A negative height turns the picture upside down: the box is at the top right.
        {"flipped", 0, 100, 100, -100, 75, 25, 75, 75},
    };
    for (const Case& c : cases) {
        WmfWriter w = Canvas100();
        // Both window records take y first. The pairs in the table are x first, so they are
        // swapped here and in the next record.
        w.record(kSetWindowOrg, Params().words({c.orgY, c.orgX}));
        w.record(kSetWindowExt, Params().words({c.extY, c.extX}));
        w.record(kCreatePen, NullPen()).record(kSelectObject, Select(0));
        w.record(kCreateBrush, Brush(kRed)).record(kSelectObject, Select(1));
        w.record(kRectangle, Box(50, 50, 100, 100));
        Picture p = Decode(w);
        EXPECT_TRUE(Near(Rgb(p, c.inX, c.inY), kRed)) << c.what;
        EXPECT_EQ(Rgb(p, c.outX, c.outY), kWhite) << c.what;
    }
}

TEST(WmfMapping, MetricModeCountsUnitsUpwardsInMillimetres) {
    // MM_LOMETRIC: tenths of a millimetre, y upwards; 96 dpi is 3.78 pixels per millimetre.
    WmfWriter w = WmfWriter::Placeable(0, 0, 96, 96, 96);
    // Mode 2 fixes the scale by itself, so no window extent is set. 100 units are 10 mm, about
    // 37.8 pixels: 18 lies near the middle of the square and 45 beyond its edge. As y grows
    // upwards, the bottom edge is -100.
    w.record(kSetMapMode, Params().u16(2));
    w.record(kCreatePen, NullPen()).record(kSelectObject, Select(0));
    w.record(kCreateBrush, Brush(kRed)).record(kSelectObject, Select(1));
    w.record(kRectangle, Box(0, 0, 100, -100));  // 10 mm square below the origin
    Picture p = Decode(w);
    EXPECT_TRUE(Near(Rgb(p, 18, 18), kRed));
    EXPECT_EQ(Rgb(p, 45, 18), kWhite);
    EXPECT_EQ(Rgb(p, 18, 45), kWhite);
}

// ---- shapes ----

TEST(WmfShapes, RectangleIsFilledWithTheBrushAndOutlinedWithThePen) {
    WmfWriter w = Canvas100();
    // A pen 6 wide is centred on the edge, covering about 17 to 23 around x = 20. The probes at 20
    // and 80 therefore sit in the middle of the outline, and the one at 50 is well inside the
    // fill.
    w.record(kCreatePen, Pen(kBlue, 0, 6)).record(kSelectObject, Select(0));
    w.record(kCreateBrush, Brush(kRed)).record(kSelectObject, Select(1));
    w.record(kRectangle, Box(20, 20, 80, 80));
    Picture p = Decode(w);
    EXPECT_TRUE(Near(Rgb(p, 50, 50), kRed));
    EXPECT_TRUE(Near(Rgb(p, 20, 50), kBlue));
    EXPECT_TRUE(Near(Rgb(p, 50, 80), kBlue));
    EXPECT_EQ(Rgb(p, 10, 10), kWhite);
    EXPECT_EQ(Rgb(p, 90, 90), kWhite);
}

TEST(WmfShapes, AZeroWidthPenDrawsOnePixelWide) {
    WmfWriter w = Canvas100();
    w.record(kSetWindowExt, Params().words({1000, 1000}));  // a unit is a tenth of a pixel
    w.record(kCreatePen, Pen(kBlack, 0, 0)).record(kSelectObject, Select(0));
    // Both points are y first: the line runs from (505, 0) to (505, 1000). 505 tenths of a pixel
    // is 50.5, the centre of column 50, so a line one pixel wide falls on a single column. Scaling
    // the width of 0 would leave nothing to see.
    w.record(kMoveTo, Params().words({0, 505})).record(kLineTo, Params().words({1000, 505}));
    Picture p = Decode(w);
    int dark = 0;
    // Counts the columns of row 50 that are clearly dark. The wide tolerance of 100 keeps a faint
    // fringe beside the line from being counted.
    for (int x = 40; x < 60; ++x)
        if (!Near(Rgb(p, x, 50), kWhite, 100))
            ++dark;
    EXPECT_EQ(dark, 1);
}

TEST(WmfShapes, FillModeDecidesWhetherNestedFiguresLeaveAHole) {
    // A ray from the centre crosses both outlines: two crossings are even, so ALTERNATE leaves a
    // hole, while WINDING adds 1 + 1 = 2, which is not zero, and fills it. The squares must turn
    // the same way: with opposite directions the sum would be 0 and both modes would show the
    // hole.
    for (int mode : {1, 2}) {  // ALTERNATE, WINDING
        WmfWriter w = Canvas100();
        w.record(kSetPolyFillMode, Params().u16(static_cast<std::uint16_t>(mode)));
        w.record(kCreatePen, NullPen()).record(kSelectObject, Select(0));
        w.record(kCreateBrush, Brush(kRed)).record(kSelectObject, Select(1));
        // Two squares, one inside the other, both drawn clockwise.
        w.record(kPolyPolygon, Params()
                                   .u16(2)
                                   .u16(4)
                                   .u16(4)
                                   .words({10, 10, 90, 10, 90, 90, 10, 90})
                                   .words({30, 30, 70, 30, 70, 70, 30, 70}));
        Picture p = Decode(w);
        // (20, 50) lies between the squares and is filled in either mode, which shows that the
        // figure was drawn at all; just the centre depends on the mode.
        EXPECT_TRUE(Near(Rgb(p, 20, 50), kRed)) << mode;
        EXPECT_EQ(Near(Rgb(p, 50, 50), kRed), mode == 2) << mode;
    }
}

// The record gives the end point before the start point, each y first, and then the box. The words
// 0, 50, 50, 100 are the end (50, 0) and the start (100, 50).
TEST(WmfShapes, PieGoesCounterclockwiseFromStartToEnd) {
    WmfWriter w = Canvas100();
    w.record(kCreatePen, NullPen()).record(kSelectObject, Select(0));
    w.record(kCreateBrush, Brush(kRed)).record(kSelectObject, Select(1));
    // From three o'clock to twelve o'clock: the upper right quarter.
    w.record(kPie, Params().words({0, 50, 50, 100}).append(Box(0, 0, 100, 100).bytes()));
    Picture p = Decode(w);
    // One probe in each quarter. Going the wrong way round, or swapping the two points, would fill
    // the other three quarters and leave this one white.
    EXPECT_TRUE(Near(Rgb(p, 70, 30), kRed));
    EXPECT_EQ(Rgb(p, 30, 30), kWhite);
    EXPECT_EQ(Rgb(p, 30, 70), kWhite);
    EXPECT_EQ(Rgb(p, 70, 70), kWhite);
}

// The points are stored as for a pie: 50, 100, 50, 0 is the end (100, 50) and the start (0, 50).
TEST(WmfShapes, ChordIsClosedByTheLineBetweenItsEnds) {
    WmfWriter w = Canvas100();
    w.record(kCreatePen, NullPen()).record(kSelectObject, Select(0));
    w.record(kCreateBrush, Brush(kRed)).record(kSelectObject, Select(1));
    // From nine o'clock to three o'clock, counterclockwise: the lower half, cut straight.
    w.record(kChord, Params().words({50, 100, 50, 0}).append(Box(0, 0, 100, 100).bytes()));
    Picture p = Decode(w);
    EXPECT_TRUE(Near(Rgb(p, 50, 75), kRed));
    // Close under the cut and near its left end, yet inside the ellipse: 40² + 5² = 1625, less
    // than 50² = 2500. The corner probed at (3, 97) is outside it, with 47² + 47² = 4418.
    EXPECT_TRUE(Near(Rgb(p, 10, 55), kRed));
    EXPECT_EQ(Rgb(p, 50, 25), kWhite);
    EXPECT_EQ(Rgb(p, 3, 97), kWhite);
}

TEST(WmfShapes, PatternBrushTilesItsBitmap) {
    // A 2 x 2 checker of red and blue, tiled from the picture's origin.
    WmfWriter w = Canvas100();
    w.record(kCreatePen, NullPen()).record(kSelectObject, Select(0));
    w.record(
        kDibCreatePatternBrush,
        Params().u16(5).u16(0).append(test::Dib24({{0xFF0000, 0x0000FF}, {0x0000FF, 0xFF0000}})));
    w.record(kSelectObject, Select(1));
    // The box passes the frame by one unit on each side, so its own edges stay out of the picture.
    w.record(kRectangle, Box(-1, -1, 101, 101));
    Picture p = Decode(w);
    // A 4 x 4 block covers two periods of the pattern in both directions. The bitmap has red at
    // its top left and is laid from (0, 0), so pixels with x + y even are red. The comparison is
    // exact: a scaled or blended tile fails.
    for (int y = 10; y < 14; ++y) {
        for (int x = 10; x < 14; ++x)
            EXPECT_EQ(Rgb(p, x, y), (x + y) % 2 ? kBlue : kRed) << x << "," << y;
    }
}

TEST(WmfShapes, EllipseAndRoundRectangleLeaveTheirCornersEmpty) {
    for (std::uint16_t function : {kEllipse, kRoundRect}) {
        WmfWriter w = Canvas100();
        w.record(kCreatePen, NullPen()).record(kSelectObject, Select(0));
        w.record(kCreateBrush, Brush(kRed)).record(kSelectObject, Select(1));
        // A round rectangle has two more words in front of its box, the height and width of the
        // ellipse that rounds its corners. With 40 x 40 the radius is 20, and (2, 2) is about 25
        // away from the corner's centre (20, 20), so it stays white for both shapes.
        Params p = function == kRoundRect ? Params().words({40, 40}) : Params();
        w.record(function, p.append(Box(0, 0, 100, 100).bytes()));
        Picture pic = Decode(w);
        EXPECT_TRUE(Near(Rgb(pic, 50, 50), kRed)) << function;
        EXPECT_TRUE(Near(Rgb(pic, 50, 2), kRed)) << function;
        EXPECT_EQ(Rgb(pic, 2, 2), kWhite) << function;
        EXPECT_EQ(Rgb(pic, 97, 97), kWhite) << function;
    }
}

TEST(WmfShapes, HatchedBrushDrawsLinesOverTheBackground) {
    for (int bkMode : {1, 2}) {  // TRANSPARENT, OPAQUE
        WmfWriter w = Canvas100();
        w.record(kCreatePen, NullPen()).record(kSelectObject, Select(0));
        w.record(kCreateBrush, Brush(kBlue)).record(kSelectObject, Select(1));
        w.record(kRectangle, Box(0, 0, 100, 100));  // a blue ground
        // Mode and background colour are set after the blue ground is drawn, so they bear on the
        // hatched rectangle alone. Between the hatch lines TRANSPARENT must leave blue and OPAQUE
        // must put white.
        w.record(kSetBkMode, Params().u16(static_cast<std::uint16_t>(bkMode)));
        w.record(kSetBkColor, Params().u32(Ref(kWhite)));
        w.record(kCreateBrush, Brush(kBlack, 2, 4)).record(kSelectObject, Select(2));  // HS_CROSS
        w.record(kRectangle, Box(0, 0, 100, 100));
        Picture p = Decode(w);
        int black = 0, white = 0, blue = 0;
        for (int y = 20; y < 60; ++y) {
            for (int x = 20; x < 60; ++x) {
                std::uint32_t c = Rgb(p, x, y);
                // Comparisons add 0 or 1, and exact colours are counted, so blended pixels count
                // for none of the three. Of the 1600 pixels, 1 - (7/8)² or about 375 should be
                // black, well within the limits below.
                black += c == kBlack, white += c == kWhite, blue += c == kBlue;
            }
        }
        EXPECT_GT(black, 200) << bkMode;  // lines every 8 pixels, both ways: about a quarter
        EXPECT_LT(black, 800) << bkMode;
        EXPECT_EQ(white > 0, bkMode == 2) << bkMode;
        EXPECT_EQ(blue > 0, bkMode == 1) << bkMode;
    }
}

// ---- objects ----

TEST(WmfObjects, ANewObjectTakesTheLowestFreeSlot) {
    WmfWriter w = Canvas100();
    w.record(kCreatePen, NullPen());       // slot 0
    w.record(kCreateBrush, Brush(kRed));   // slot 1
    w.record(kCreateBrush, Brush(kBlue));  // slot 2
    // The pen in slot 0 and the blue brush in slot 2 must keep their numbers; a table that closed
    // the gap would send the later selections to the wrong objects.
    w.record(kDeleteObject, Select(1));
    w.record(kCreateBrush, Brush(0x00FF00));  // slot 1 again
    w.record(kSelectObject, Select(0)).record(kSelectObject, Select(1));
    w.record(kRectangle, Box(0, 0, 50, 100));
    w.record(kSelectObject, Select(2)).record(kRectangle, Box(50, 0, 100, 100));
    // Slot 1 is empty now: selecting it keeps the blue brush.
    w.record(kDeleteObject, Select(1)).record(kSelectObject, Select(1));
    // This strip covers the bottom of both halves, so (25, 90) was green until now. It turns blue
    // only if the failed selection left the brush of slot 2 in place.
    w.record(kRectangle, Box(0, 80, 100, 100));
    Picture p = Decode(w);
    EXPECT_TRUE(Near(Rgb(p, 25, 50), 0x00FF00));
    EXPECT_TRUE(Near(Rgb(p, 75, 50), kBlue));
    EXPECT_TRUE(Near(Rgb(p, 25, 90), kBlue));
}

TEST(WmfObjects, FreedSlotsAreTakenLowestFirstWhateverTheOrderTheyWereFreedIn) {
    WmfWriter w = Canvas100();
    w.objects(4);  // fewer than the file makes: the table grows
    w.record(kCreatePen, NullPen()).record(kSelectObject, Select(0));
    // Slots 1 to 11 get a distinct colour each, 0x10 times the slot number, so that a wrong slot
    // shows up as a wrong colour. Slot 3 holds 0x30.
    for (int i = 1; i < 12; ++i) w.record(kCreateBrush, Brush(0x000010 * i));
    for (int slot : {9, 2, 5}) w.record(kDeleteObject, Select(slot));
    // If this second delete counted, slot 2 would be handed out twice: green would replace red
    // there and the later brushes would land in the wrong slots.
    w.record(kDeleteObject, Select(2));   // already free: freed once only
    w.record(kDeleteObject, Select(40));  // never made
    for (std::uint32_t colour : {kRed, 0x00FF00u, kBlue, 0xFFFF00u})
        w.record(kCreateBrush, Brush(colour));  // slots 2, 5, 9, then 12
    // The last pair checks a slot that was never freed: its first brush must survive both the
    // reuse around it and the growth of the table.
    const std::pair<int, std::uint32_t> expected[] = {
        {2, kRed}, {5, 0x00FF00}, {9, kBlue}, {12, 0xFFFF00}, {3, 0x000030}};
    // Each brush paints a stripe 20 pixels wide, probed at its middle: slot 9 is the third pair,
    // so its stripe runs from 40 to 60 and is read at 50.
    for (int i = 0; i < 5; ++i)
        w.record(kSelectObject, Select(expected[i].first))
            .record(kRectangle, Box(20 * i, 0, 20 * i + 20, 100));
    Picture p = Decode(w);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(Near(Rgb(p, 20 * i + 10, 50), expected[i].second))
            << "slot " << expected[i].first;
}

TEST(WmfObjects, AFullTableTakesNoMoreUntilASlotIsFreed) {
    WmfWriter w = Canvas100();
    w.objects(65535);
    w.record(kCreatePen, NullPen()).record(kSelectObject, Select(0));
    // The pen and these 65534 brushes fill slots 0 to 65534, the whole table. Looking for a free
    // slot from 0 upwards at each creation would take about 65535² / 2, some two billion steps.
    for (int i = 1; i < 65535; ++i) w.record(kCreateBrush, Brush(kBlue));
    w.record(kCreateBrush, Brush(kRed));  // no room: dropped
    // Just one slot is free now, so the green brush must land in 7. The red one dropped above must
    // not be waiting to claim it.
    w.record(kDeleteObject, Select(7)).record(kCreateBrush, Brush(0x00FF00));
    w.record(kSelectObject, Select(7)).record(kRectangle, Box(0, 0, 100, 100));
    // The last slot still holds its blue brush, which shows that the creation beyond the limit did
    // not overwrite it.
    w.record(kSelectObject, Select(65534)).record(kRectangle, Box(50, 0, 100, 100));
    Picture p = Decode(w);
    EXPECT_TRUE(Near(Rgb(p, 25, 50), 0x00FF00));
    EXPECT_TRUE(Near(Rgb(p, 75, 50), kBlue));
}

// ---- clipping and saved states ----

TEST(WmfClipping, IntersectAndExcludeLimitWhatIsDrawn) {
    WmfWriter clipped = Canvas100();
    clipped.record(kIntersectClipRect, Box(10, 10, 90, 90));
    clipped.record(kExcludeClipRect, Box(40, 40, 60, 60));
    clipped.record(kCreatePen, NullPen()).record(kSelectObject, Select(0));
    clipped.record(kCreateBrush, Brush(kRed)).record(kSelectObject, Select(1));
    // The box covers the whole picture, so any white left comes from clipping. The probes at x = 5
    // and 95 are outside the first rectangle, and (50, 50) is inside the excluded one.
    clipped.record(kRectangle, Box(0, 0, 100, 100));
    Picture p = Decode(clipped);
    EXPECT_TRUE(Near(Rgb(p, 20, 20), kRed));
    EXPECT_EQ(Rgb(p, 5, 50), kWhite);
    EXPECT_EQ(Rgb(p, 95, 50), kWhite);
    EXPECT_EQ(Rgb(p, 50, 50), kWhite);
}

TEST(WmfClipping, RestoreDcBringsBackTheClipAndTheObjects) {
    WmfWriter w = Canvas100();
    w.record(kCreatePen, NullPen()).record(kSelectObject, Select(0));
    w.record(kCreateBrush, Brush(kRed)).record(kSelectObject, Select(1));
    w.record(kCreateBrush, Brush(kBlue));
    w.record(kSaveDc);
    // Both kinds of state change after the save. At (50, 50) a clip that stayed would leave white,
    // and a brush that stayed would give blue.
    w.record(kIntersectClipRect, Box(0, 0, 10, 10)).record(kSelectObject, Select(2));
    // A negative number counts back from the newest saved state, so -1 is the last one saved. This
    // takes it off the stack, which leaves nothing for the second restore.
    w.record(kRestoreDc, Params().i16(-1));
    w.record(kRestoreDc, Params().i16(-1));  // no such state: nothing changes
    w.record(kRectangle, Box(0, 0, 100, 100));
    Picture p = Decode(w);
    EXPECT_TRUE(Near(Rgb(p, 50, 50), kRed));
}

// ---- text ----

// A black-on-white TextOut of "HH" at (x, y) in a 30-unit font, with the alignment given.
WmfWriter Text(int x, int y, int align, std::uint16_t function = kTextOut) {
    // With kExtTextOut as the function no text is written: the caller gets the font, alignment and
    // mode set up and appends its own record.
    WmfWriter w = Canvas100();
    // The words are height, width, escapement, orientation and weight, followed by eight single
    // bytes and the name with its ending zero. A negative height is that of the em and not of the
    // whole character cell. The font takes slot 0.
    w.record(
        kCreateFont,
        Params().words({-30, 0, 0, 0, 400}).u8(0).u8(0).u8(0).u8(0).u32(0).text("Arial").u8(0));
    w.record(kSelectObject, Select(0));
    w.record(kSetTextAlign, Params().u16(static_cast<std::uint16_t>(align)));
    w.record(kSetBkMode, Params().u16(1));
    // The record is length, string, y, x. The string takes up whole words, so the two letters need
    // no padding byte before the coordinates.
    if (function == kTextOut)
        w.record(kTextOut, Params().i16(2).text("HH").words({y, x}));
    return w;
}

// Where the dark pixels are: their bounds.
struct Ink {
    // The starting values lie beyond any picture, so the first dark pixel sets all four. The
    // bounds include their pixels, and a blank picture is left with right < left.
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
};
Ink InkOf(const Picture& p) {
    Ink ink;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            // Pixels within 60 of white count as background, so faint edges of the letters do not
            // widen the bounds.
            if (Near(Rgb(p, x, y), kWhite, 60))
                continue;
            ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

TEST(WmfText, AlignmentPlacesTheTextAroundItsReferencePoint) {
    // All four texts share the reference point (50, 50); only the alignment differs, so the bounds
    // show which side of the point the letters fall on.
    Ink top = InkOf(Decode(Text(50, 50, 0)));        // TA_TOP | TA_LEFT
    Ink baseline = InkOf(Decode(Text(50, 50, 24)));  // TA_BASELINE
    Ink right = InkOf(Decode(Text(50, 50, 2)));      // TA_RIGHT
    Ink center = InkOf(Decode(Text(50, 50, 6)));     // TA_CENTER
    EXPECT_GE(top.top, 50);
    EXPECT_GE(top.left, 50);
    EXPECT_LE(baseline.bottom, 51);
    // Without this lower limit, text drawn much too high, or a blank picture with bottom = -1,
    // would pass the check above.
    EXPECT_GT(baseline.bottom, 40);
    EXPECT_LE(right.right, 50);
    EXPECT_LT(center.left, 50);
    EXPECT_GT(center.right, 50);
    // Capital letters of a 30-unit em stand about 21 pixels tall.
    EXPECT_NEAR(top.bottom - top.top, 21, 4);
}

TEST(WmfText, ExtTextOutFillsItsOpaqueRectangleAndSpacesByItsAdvances) {
    WmfWriter w = Text(0, 0, 0, kExtTextOut);
    // The helper leaves the background mode transparent, yet the opaque rectangle must still be
    // filled with this colour.
    w.record(kSetBkColor, Params().u32(Ref(kBlue)));
    // "HH" at (5, 10), opaque rectangle (0, 60)-(100, 100), the second letter 60 units on.
    w.record(kExtTextOut,
             Params().words({10, 5, 2, 2}).words({0, 60, 100, 100}).text("HH").words({60, 10}));
    Picture p = Decode(w);
    EXPECT_TRUE(Near(Rgb(p, 50, 80), kBlue));
    EXPECT_EQ(Rgb(p, 50, 50), kWhite);
    // Drawn again without the rectangle, since its blue would count as ink. The options word is 0
    // here, and then the record holds no rectangle: the string follows the four words at once.
    Ink ink = InkOf(
        Decode(Text(0, 0, 0, kExtTextOut)
                   .record(kExtTextOut, Params().words({10, 5, 2, 0}).text("HH").words({60, 10}))));
    // The first advance moves the second letter to 5 + 60 = 65. With the font's own spacing both
    // letters would end well to the left of that.
    EXPECT_GT(ink.right, 65);  // the second H starts at 65
    EXPECT_LT(ink.left, 10);
}

// ---- bitmaps ----

// A 2 x 2 DIB: red, green on the top row; blue, white below.
std::vector<std::uint8_t> Quadrants(bool topDown) {
    // The rows are given from the top in either case; topDown decides the order in which they are
    // stored, so both forms must decode to the same image.
    return test::Dib24({{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}}, topDown);
}

TEST(WmfBitmaps, StretchDibShowsTheBitmapUprightAcrossTheDestination) {
    // The eight words are the source's height, width, y and x, then the same for the destination.
    // A decoder that ignored the row order would show one of the two bitmaps upside down.
    for (bool topDown : {false, true}) {
        WmfWriter w = Canvas100();
        // SRCCOPY, DIB_RGB_COLORS, source 2 x 2 at 0, 0, destination 100 x 100 at 0, 0.
        w.record(kStretchDib, Params()
                                  .u32(0x00CC0020)
                                  .u16(0)
                                  .words({2, 2, 0, 0, 100, 100, 0, 0})
                                  .append(Quadrants(topDown)));
        Picture p = Decode(w);
        EXPECT_TRUE(Near(Rgb(p, 20, 20), 0xFF0000)) << topDown;
        EXPECT_TRUE(Near(Rgb(p, 80, 20), 0x00FF00)) << topDown;
        EXPECT_TRUE(Near(Rgb(p, 20, 80), 0x0000FF)) << topDown;
        EXPECT_TRUE(Near(Rgb(p, 80, 80), 0xFFFFFF)) << topDown;
    }
}

TEST(WmfBitmaps, StretchDibCountsItsSourceRowsFromTheBottom) {
    WmfWriter w = Canvas100();
    // The source's bottom row (y = 0 from the bottom, one row high): blue, white.
    w.record(kStretchDib, Params()
                              .u32(0x00CC0020)
                              .u16(0)
                              .words({1, 2, 0, 0, 100, 100, 0, 0})
                              .append(Quadrants(false)));
    Picture p = Decode(w);
    // One row is stretched over the full height, so blue fills the left half and white the right.
    // Counting rows from the top would give red and green.
    EXPECT_TRUE(Near(Rgb(p, 20, 20), 0x0000FF));
    EXPECT_TRUE(Near(Rgb(p, 80, 80), 0xFFFFFF));
}

TEST(WmfBitmaps, RasterOperationsCombineSourcePatternAndDestination) {
    // Each channel follows from bits of 0x80 and the source's 0xFF or 0x00. For SRCINVERT, 0xFF ^
    // 0x80 = 0x7F and 0x00 ^ 0x80 = 0x80, so red gives 0x7F8080. DSTINVERT ignores the source,
    // hence four equal results.
    struct Case {
        const char* what;
        std::uint32_t rop;
        std::uint32_t red, green, blue, white;  // where the source is each colour
    } cases[] = {
        // Over a destination of grey 0x808080.
        {"SRCCOPY", 0x00CC0020, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
        {"SRCAND", 0x008800C6, 0x800000, 0x008000, 0x000080, 0x808080},
        {"SRCPAINT", 0x00EE0086, 0xFF8080, 0x80FF80, 0x8080FF, 0xFFFFFF},
        {"SRCINVERT", 0x00660046, 0x7F8080, 0x807F80, 0x80807F, 0x7F7F7F},
        {"NOTSRCCOPY", 0x00330008, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0x000000},
        {"DSTINVERT", 0x00550009, 0x7F7F7F, 0x7F7F7F, 0x7F7F7F, 0x7F7F7F},
    };
    for (const Case& c : cases) {
        WmfWriter w = Canvas100();
        w.record(kCreatePen, NullPen()).record(kSelectObject, Select(0));
        w.record(kCreateBrush, Brush(0x808080)).record(kSelectObject, Select(1));
        w.record(kRectangle, Box(-1, -1, 101, 101));
        // Unlike the StretchDib record, this one has no colour usage word between the operation
        // and the sizes.
        w.record(kDibStretchBlt,
                 Params().u32(c.rop).words({2, 2, 0, 0, 100, 100, 0, 0}).append(Quadrants(false)));
        Picture p = Decode(w);
        EXPECT_TRUE(Near(Rgb(p, 25, 25), c.red, 6)) << c.what << std::hex << " " << Rgb(p, 25, 25);
        EXPECT_TRUE(Near(Rgb(p, 75, 25), c.green, 6))
            << c.what << std::hex << " " << Rgb(p, 75, 25);
        EXPECT_TRUE(Near(Rgb(p, 25, 75), c.blue, 6)) << c.what << std::hex << " " << Rgb(p, 25, 75);
        EXPECT_TRUE(Near(Rgb(p, 75, 75), c.white, 6))
            << c.what << std::hex << " " << Rgb(p, 75, 75);
    }
}

TEST(WmfBitmaps, AMonochromeDeviceBitmapTakesTheTextAndBackgroundColours) {
    WmfWriter w = Canvas100();
    w.record(kSetTextColor, Params().u32(Ref(kRed)));
    w.record(kSetBkColor, Params().u32(Ref(kBlue)));
    w.record(kSetWindowExt, Params().words({1, 2}));  // two units across, one down
    // BitBlt of a 2 x 1 Bitmap16 of 1 bit per pixel, 0 then 1, onto the whole window.
    Params bitmap;
    // The fields are type, width, height, bytes per row, planes and bits per pixel. Rows are whole
    // words, so a spare byte follows 0x40, whose top bits 0, 1 are the two pixels.
    bitmap.i16(0).i16(2).i16(1).i16(2).u8(1).u8(1).u8(0x40).u8(0);
    // Here the source's y and x come first, then height, width and the destination's y and x. One
    // size serves both sides: 2 x 1 bitmap pixels onto 2 x 1 units, each 50 x 100 pixels. Bit 0
    // takes the text colour and bit 1 the background.
    w.record(kBitBlt, Params().u32(0x00CC0020).words({0, 0, 1, 2, 0, 0}).append(bitmap.bytes()));
    Picture p = Decode(w);
    EXPECT_TRUE(Near(Rgb(p, 25, 50), kRed, 8));
    EXPECT_TRUE(Near(Rgb(p, 75, 50), kBlue, 8));
}

TEST(WmfBitmaps, AMonochromeDibKeepsItsOwnColours) {
    WmfWriter w = Canvas100();
    // A decoder that treated the DIB like a device bitmap would show this red at (25, 50), where
    // the bitmap's own table says green for bit 0.
    w.record(kSetTextColor, Params().u32(Ref(kRed)));
    w.record(kStretchDib, Params()
                              .u32(0x00CC0020)
                              .u16(0)
                              .words({1, 2, 0, 0, 100, 100, 0, 0})
                              .append(test::Dib1({0x40}, 2, 0x00FF00, kBlack)));
    Picture p = Decode(w);
    EXPECT_TRUE(Near(Rgb(p, 25, 50), 0x00FF00, 8));
    EXPECT_TRUE(Near(Rgb(p, 75, 50), kBlack, 8));
}

TEST(WmfBitmaps, PatBltPaintsWithTheBrushOrInverts) {
    WmfWriter w = Canvas100();
    w.record(kCreateBrush, Brush(kRed)).record(kSelectObject, Select(0));
    // The words are height, width, y, x, and no bitmap follows, as neither operation uses a
    // source.
    w.record(kPatBlt, Params().u32(0x00F00021).words({100, 50, 0, 0}));   // PATCOPY, left half
    w.record(kPatBlt, Params().u32(0x00550009).words({50, 100, 50, 0}));  // DSTINVERT, bottom
    Picture p = Decode(w);
    EXPECT_TRUE(Near(Rgb(p, 25, 25), kRed, 2));
    EXPECT_TRUE(Near(Rgb(p, 75, 25), kWhite, 2));
    // The two areas overlap in this quarter, so the order of the records shows: red 0xFF0000 is
    // painted first and then inverted to 0x00FFFF. The bottom right was white and becomes black.
    EXPECT_TRUE(Near(Rgb(p, 25, 75), 0x00FFFF, 2));
    EXPECT_TRUE(Near(Rgb(p, 75, 75), kBlack, 2));
}

// ---- records that lie ----

TEST(WmfRecords, APolygonLongerThanItsRecordIsSkippedAndPlayContinues) {
    WmfWriter w = RedBox(0, 0, 50, 100);
    // 1000 points claimed, two given.
    w.record(kPolygon, Params().u16(1000).words({50, 0, 100, 100}));
    // 60000 polygons are claimed with a single count given, so the list of counts itself runs past
    // the record, before any point is reached.
    w.record(kPolyPolygon, Params().u16(60000).u16(3));
    w.record(0x0999, Params().words({1, 2, 3}));  // no such record
    // Red on the right half proves that playback found the start of this record after three it
    // could not play, and that the brush is still selected.
    w.record(kRectangle, Box(50, 0, 100, 100));
    Picture p = Decode(w);
    EXPECT_TRUE(Near(Rgb(p, 25, 50), kRed));
    EXPECT_TRUE(Near(Rgb(p, 75, 50), kRed));
}

TEST(WmfRecords, ARecordRunningPastTheFileEndsThePlayback) {
    // A record's size counts its own size field and function, 3 words, so 0 and 2 are too small to
    // be real and 0 would never move on. The other two reach past the end; 0xFFFFFFFF doubled to
    // bytes no longer fits in 32 bits.
    for (std::uint32_t words : {0u, 2u, 5000u, 0xFFFFFFFFu}) {
        WmfWriter w = RedBox(0, 0, 50, 100);
        w.rawRecord(words, kRectangle, Box(50, 0, 100, 100));
        Picture p = Decode(w.bytes(false));
        // What was drawn before the bad record must be kept: the decoder returns a picture instead
        // of throwing.
        EXPECT_TRUE(Near(Rgb(p, 25, 50), kRed)) << words;
        EXPECT_EQ(Rgb(p, 75, 50), kWhite) << words;
    }
}

TEST(WmfRecords, CoordinatesAtTheEndsOfTheirRangeDrawWithoutOverflow) {
    WmfWriter w = Canvas100();
    // At this scale 32767 is 3,276,700 pixels, and the width from -32768 to 32767 is 65535 units,
    // which does not fit in the 16 bits of a coordinate.
    w.record(kSetWindowExt, Params().words({1, 1}));  // a unit is 100 pixels
    w.record(kCreateBrush, Brush(kRed)).record(kSelectObject, Select(0));
    w.record(kCreatePen, Pen(kBlue, 1, 32767)).record(kSelectObject, Select(1));
    w.record(kRectangle, Box(-32768, -32768, 32767, 32767));
    w.record(kEllipse, Box(-32768, 0, 32767, 1));
    w.record(kPie, Params()
                       .words({32767, -32768, -32768, 32767})
                       .append(Box(-32768, -32768, 32767, 32767).bytes()));
    Picture p = Decode(w);
    // The colours are not examined. The test asks that Decode returns for these shapes and that
    // the frame alone still sets the size.
    EXPECT_EQ(p.width, 100);
}

}  // namespace
}  // namespace scenara
