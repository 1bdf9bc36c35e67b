// DecodeGif against ImageMagick's first frame of the test pictures, and hand-built files
// for what those do not hold: frames placed inside and past the logical screen, interlacing,
// colour tables, transparency, truncation and sizes beyond the limit. Tolerance is 0; where both
// pixels are fully transparent their colours are not compared (ImageMagick keeps the palette
// colour there, we keep transparent black). ImageMagick is asked only about files the format
// allows; what we make of the others (indices with no colour, code sizes beyond 8, frames past
// the screen, data cut short) is stated here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"
#include "support/ReferenceDecoders.h"

namespace scenara::picture {
namespace {

using namespace reference;
using Data = std::vector<std::uint8_t>;

Picture Decode(const Data& data) {
    return DecodeGif(AsBytes(data));
}

// --- Building files ------------------------------------------------------------------------

struct Rgb {
    std::uint8_t r, g, b;
};

void Put16(Data& out, int v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A colour table padded to a power of two; the size field goes into `flags`.
void PutTable(Data& out, const std::vector<Rgb>& table) {
    std::size_t size = 2;
    while (size < table.size()) size *= 2;
    for (std::size_t i = 0; i < size; ++i) {
        const Rgb c = i < table.size() ? table[i] : Rgb{0, 0, 0};
        out.insert(out.end(), {c.r, c.g, c.b});
    }
}

int TableBits(const std::vector<Rgb>& table) {
    int bits = 0;
    while ((std::size_t{2} << bits) < table.size()) ++bits;
    return bits;
}

// LZW data of codes one bit wider than `codeSize` (9-bit codes for the usual 8), one per
// pixel, with a clear code often enough that the code size never grows: any decoder must read
// it, and every index is written as it is.
Data Lzw(const std::vector<std::uint8_t>& indices, int codeSize = 8) {
    const int clear = 1 << codeSize, width = codeSize + 1;
    std::vector<int> codes = {clear};
    int sinceClear = 0;
    for (const std::uint8_t index : indices) {
        codes.push_back(index);
        if (++sinceClear == 64) {
            codes.push_back(clear);
            sinceClear = 0;
        }
    }
    codes.push_back(clear + 1);
    Data packed;
    std::uint32_t bits = 0;
    int count = 0;
    for (const int code : codes) {
        bits |= static_cast<std::uint32_t>(code) << count;
        for (count += width; count >= 8; count -= 8, bits >>= 8)
            packed.push_back(static_cast<std::uint8_t>(bits));
    }
    if (count > 0)
        packed.push_back(static_cast<std::uint8_t>(bits));
    Data out = {static_cast<std::uint8_t>(codeSize)};
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                   packed.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
    return out;
}

struct Frame {
    Frame(int x, int y, int w, int h, std::vector<std::uint8_t> stored)
        : left(x), top(y), width(w), height(h), indices(std::move(stored)) {}
    int left, top, width, height;
    std::vector<std::uint8_t> indices;  // in the order they are stored
    std::vector<Rgb> table;             // local colour table, none when empty
    bool interlaced = false;
    int transparent = -1;  // a graphic control block before the frame
    int codeSize = 8;      // the LZW minimum code size
};

Data Gif(int width, int height, const std::vector<Rgb>& global, const std::vector<Frame>& frames) {
    Data out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, width);
    Put16(out, height);
    out.push_back(global.empty() ? 0 : static_cast<std::uint8_t>(0x80 | TableBits(global)));
    out.insert(out.end(), {0, 0});
    if (!global.empty())
        PutTable(out, global);
    for (const Frame& f : frames) {
        if (f.transparent >= 0)
            out.insert(out.end(),
                       {0x21, 0xF9, 4, 1, 0, 0, static_cast<std::uint8_t>(f.transparent), 0});
        out.push_back(0x2C);
        Put16(out, f.left);
        Put16(out, f.top);
        Put16(out, f.width);
        Put16(out, f.height);
        std::uint8_t flags = f.interlaced ? 0x40 : 0;
        if (!f.table.empty())
            flags = static_cast<std::uint8_t>(flags | 0x80 | TableBits(f.table));
        out.push_back(flags);
        if (!f.table.empty())
            PutTable(out, f.table);
        const Data lzw = Lzw(f.indices, f.codeSize);
        out.insert(out.end(), lzw.begin(), lzw.end());
    }
    out.push_back(';');
    return out;
}

// The indices of a w x h frame in interlaced storage order, given them row by row.
std::vector<std::uint8_t> Interlace(const std::vector<std::uint8_t>& rows, int w, int h) {
    std::vector<std::uint8_t> out;
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < h; y += step[pass])
            out.insert(out.end(), rows.begin() + y * w, rows.begin() + (y + 1) * w);
    return out;
}

std::vector<std::uint8_t> Pattern(int w, int h, int colours) {
    std::vector<std::uint8_t> indices;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            indices.push_back(static_cast<std::uint8_t>((x * 7 + y * 3) % colours));
    return indices;
}

const std::vector<Rgb> kFour = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF,
                        kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

// A scratch file for ImageMagick, removed at the end of the test.
class Scratch {
  public:
    explicit Scratch(const Data& gif) {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        path_ =
            testing::TempDir() + "scenara_gif_" + std::to_string(getpid()) + "_" + name + ".gif";
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(gif.data()),
                   static_cast<std::streamsize>(gif.size()));
    }
    ~Scratch() { std::remove(path_.c_str()); }
    reference_tool::ToolPicture FirstFrame() const { return Magick(path_ + "[0]"); }

  private:
    std::string path_;
};

// --- The test pictures -----------------------------------------------------------------------

struct TestdataCase {
    const char* file;
    std::size_t padding = 0;  // bytes after the trailer, outside the data stream
};

class GifTestdata : public testing::TestWithParam<TestdataCase> {};

TEST_P(GifTestdata, FirstFrameMatchesImageMagick) {
    SCENARA_REQUIRE_IMAGEMAGICK();
    const Data gif = ReadFile(TestFile(std::string("gif/") + GetParam().file));
    ASSERT_GT(gif.size(), GetParam().padding);
    // ImageMagick is shown the data stream alone, which ends at the trailer.
    const Data stream(gif.begin(), gif.end() - static_cast<std::ptrdiff_t>(GetParam().padding));
    ASSERT_EQ(stream.back(), ';');
    EXPECT_TRUE(SamePixels(Decode(gif), Scratch(stream).FirstFrame()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, GifTestdata,
    testing::Values(TestdataCase{"fire.gif"}, TestdataCase{"gifgrid.gif"},
                    // Padded with 631 bytes of 0x1A after its trailer.
                    TestdataCase{"porsche.gif", 631}, TestdataCase{"solid2.gif"},
                    TestdataCase{"treescap-interlaced.gif"}, TestdataCase{"welcome2.gif"},
                    TestdataCase{"x-trans.gif"}, TestdataCase{"transparent.gif"},
                    TestdataCase{"dispose_bgnd_rgba.gif"}),
    [](const testing::TestParamInfo<TestdataCase>& param) { return TestNameOf(param.param.file); });

// Test pictures outside the format, and the picture each gives: a single colour.
struct StatedFile {
    const char* file;
    int width, height;
    std::uint32_t colour;
};

TEST(GifDecoder, TheTestPicturesOutsideTheFormatGiveTheirStatedPictures) {
    const StatedFile files[] = {
        // Two 1 x 1 frames of index 0 and no colour table anywhere: an index with no colour is
        // opaque black.
        {"no_palette.gif", 1, 1, kBlack},
        // Its second frame lies at 65535, 65535, far past the 100 x 100 screen; the first is
        // the whole screen of index 0, red in the global table.
        {"decompression_bomb_extents.gif", 100, 100, kRed},
    };
    for (const StatedFile& f : files) {
        const Picture picture = Decode(ReadFile(TestFile(std::string("gif/") + f.file)));
        EXPECT_EQ(picture.width, f.width) << f.file;
        EXPECT_EQ(picture.height, f.height) << f.file;
        EXPECT_EQ(picture.pixels, std::vector<std::uint32_t>(
                                      static_cast<std::size_t>(f.width) * f.height, f.colour))
            << f.file;
    }
}

TEST(GifDecoder, TheTransparentFilesHaveTransparentPixels) {
    // So that the comparisons above include transparency at all.
    for (const char* file : {"x-trans.gif", "transparent.gif", "welcome2.gif"}) {
        const Picture picture = Decode(ReadFile(TestFile(std::string("gif/") + file)));
        EXPECT_NE(std::count(picture.pixels.begin(), picture.pixels.end(), 0u), 0) << file;
    }
}

TEST(GifDecoder, TheBombFailsWithOutOfMemoryAtOnce) {
    const Data bomb = ReadFile(TestFile("gif/decompression_bomb.gif"));  // a 65535 x 65535 frame
    int number = 0;
    const long growth = PeakGrowth([&] { number = FailureOf([&] { Decode(bomb); }); });
    EXPECT_EQ(number, err::OutOfMemory);
    if (growth >= 0) {
        EXPECT_LT(growth, 4L << 20);
    }
}

TEST(GifDecoder, ZeroWidthIsInvalid) {
    EXPECT_EQ(FailureOf([] { Decode(ReadFile(TestFile("gif/zero_width.gif"))); }),
              err::InvalidPicture);
}

// --- Sizes beyond the limit ------------------------------------------------------------------

struct SizeCase {
    const char* name;
    Data gif;
};

class GifTooLarge : public testing::TestWithParam<SizeCase> {};

TEST_P(GifTooLarge, FailsWithOutOfMemoryAtOnce) {
    int number = 0;
    const long growth = PeakGrowth([&] { number = FailureOf([&] { Decode(GetParam().gif); }); });
    EXPECT_EQ(number, err::OutOfMemory);
    if (growth >= 0) {
        EXPECT_LT(growth, 4L << 20);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, GifTooLarge,
    testing::Values(SizeCase{"LogicalScreen", Gif(65535, 65535, kFour, {Frame{0, 0, 1, 1, {0}}})},
                    SizeCase{
                        "FrameExtents",
                        Gif(100, 100, kFour, {Frame{65000, 65000, 10, 10, Pattern(10, 10, 4)}})},
                    // Within the limit, but a few bytes of data cannot spell 13000 x 13000 pixels.
                    SizeCase{"FrameLargerThanItsData",
                             Gif(13000, 13000, kFour, {Frame{0, 0, 13000, 13000, {1, 2}}})}),
    [](const testing::TestParamInfo<SizeCase>& param) { return param.param.name; });

// --- Frames, colours, transparency -----------------------------------------------------------

TEST(GifDecoder, OutsideAFrameSmallerThanTheScreenIsTransparent) {
    const Picture picture = Decode(Gif(6, 5, kFour, {Frame{2, 1, 3, 2, {0, 1, 2, 3, 0, 1}}}));
    ASSERT_EQ(picture.width, 6);
    ASSERT_EQ(picture.height, 5);
    const std::vector<std::uint32_t> expected = {
        0, 0, 0,      0,      0,      0,  //
        0, 0, kRed,   kGreen, kBlue,  0,  //
        0, 0, kWhite, kRed,   kGreen, 0,  //
        0, 0, 0,      0,      0,      0,  //
        0, 0, 0,      0,      0,      0,
    };
    EXPECT_EQ(picture.pixels, expected);
}

TEST(GifDecoder, TheCanvasGrowsToHoldAFramePastTheScreen) {
    const Picture picture = Decode(Gif(2, 2, kFour, {Frame{1, 1, 3, 2, {0, 1, 2, 3, 3, 3}}}));
    ASSERT_EQ(picture.width, 4);
    ASSERT_EQ(picture.height, 3);
    EXPECT_EQ(picture.At(0, 0), 0u);
    EXPECT_EQ(picture.At(1, 1), kRed);
    EXPECT_EQ(picture.At(3, 1), kBlue);
    EXPECT_EQ(picture.At(3, 2), kWhite);
    // A screen of no size at all is taken from the frame.
    const Picture unsized = Decode(Gif(0, 0, kFour, {Frame{0, 0, 2, 1, {2, 1}}}));
    EXPECT_EQ(unsized.pixels, (std::vector<std::uint32_t>{kBlue, kGreen}));
}

TEST(GifDecoder, InterlacedRowsLandWhereTheyBelong) {
    SCENARA_REQUIRE_IMAGEMAGICK();
    for (const int height : {1, 2, 3, 5, 8, 9, 17}) {
        const std::vector<std::uint8_t> rows = Pattern(5, height, 4);
        const Picture straight = Decode(Gif(5, height, kFour, {Frame{0, 0, 5, height, rows}}));
        Frame interlaced{0, 0, 5, height, Interlace(rows, 5, height)};
        interlaced.interlaced = true;
        const Data gif = Gif(5, height, kFour, {interlaced});
        EXPECT_TRUE(SamePixels(Decode(gif), straight)) << height << " rows";
        EXPECT_TRUE(SamePixels(Decode(gif), Scratch(gif).FirstFrame())) << height << " rows";
    }
}

TEST(GifDecoder, ALocalColourTableComesBeforeTheGlobalOne) {
    SCENARA_REQUIRE_IMAGEMAGICK();
    Frame frame{0, 0, 4, 1, {0, 1, 2, 3}};
    frame.table = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    const Data gif = Gif(4, 1, kFour, {frame});
    const Picture picture = Decode(gif);
    EXPECT_EQ(picture.pixels,
              (std::vector<std::uint32_t>{0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C}));
    EXPECT_TRUE(SamePixels(picture, Scratch(gif).FirstFrame()));
}

TEST(GifDecoder, TransparencyComesFromTheControlBlockBeforeTheFrame) {
    SCENARA_REQUIRE_IMAGEMAGICK();
    Frame first{0, 0, 4, 1, {0, 1, 2, 1}};
    first.transparent = 1;
    Frame second{0, 0, 4, 1, {0, 0, 0, 0}};
    second.transparent = 0;  // belongs to the second frame only
    const Data gif = Gif(4, 1, kFour, {first, second});
    const Picture picture = Decode(gif);
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{kRed, 0, kBlue, 0}));
    EXPECT_TRUE(SamePixels(picture, Scratch(gif).FirstFrame()));

    first.transparent = 200;  // names no colour of the table: nothing is transparent
    EXPECT_EQ(Decode(Gif(4, 1, kFour, {first})).pixels,
              (std::vector<std::uint32_t>{kRed, kGreen, kBlue, kGreen}));
}

TEST(GifDecoder, AnIndexWithNoColourIsOpaqueBlack) {
    // Past the end of the table, and with no table at all.
    EXPECT_EQ(Decode(Gif(4, 1, {{9, 9, 9}, {8, 8, 8}}, {Frame{0, 0, 4, 1, {1, 2, 3, 200}}})).pixels,
              (std::vector<std::uint32_t>{0xFF080808, kBlack, kBlack, kBlack}));
    const Data bare = Gif(4, 1, {}, {Frame{0, 0, 4, 1, {0, 1, 7, 255}}});
    EXPECT_EQ(Decode(bare).pixels, (std::vector<std::uint32_t>(4, kBlack)));
}

TEST(GifDecoder, ExtensionsBeforeTheFrameAreSkipped) {
    Data gif = Gif(2, 1, kFour, {Frame{0, 0, 2, 1, {3, 2}}});
    const std::size_t frame = 13 + 3 * 4;  // header, screen, global table
    const Data extensions = {
        0x21, 0xFE, 3,   'a', 'b', 'c', 2,   'd', 'e', 0,  // comment
        0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
        'E',  '2',  '.', '0', 3,   1,   0,   0,   0,   // loop
        0x21, 0xF9, 5,   1,   0,   0,   0,   0,   0};  // control block of a wrong size
    gif.insert(gif.begin() + static_cast<std::ptrdiff_t>(frame), extensions.begin(),
               extensions.end());
    EXPECT_EQ(Decode(gif).pixels, (std::vector<std::uint32_t>{kWhite, kBlue}));
}

// --- Damaged files ---------------------------------------------------------------------------

TEST(GifDecoder, AFrameCutShortKeepsTheRowsRead) {
    const Data whole = Gif(40, 40, kFour, {Frame{0, 0, 40, 40, Pattern(40, 40, 4)}});
    const Picture complete = Decode(whole);
    const Data cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    const Picture picture = Decode(cut);
    ASSERT_EQ(picture.width, 40);
    ASSERT_EQ(picture.height, 40);
    EXPECT_EQ(picture.At(39, 0), complete.At(39, 0));
    EXPECT_EQ(picture.At(0, 39), 0u);
    int rowsKept = 0;
    while (rowsKept < 40 && picture.At(39, rowsKept) == complete.At(39, rowsKept)) ++rowsKept;
    EXPECT_GT(rowsKept, 10);
    for (int y = rowsKept; y < 40; ++y) EXPECT_EQ(picture.At(20, y), 0u) << y;
}

// The format's code sizes end at 8, and giflib refuses more; other readers take them (the codes
// are then one bit wider than the size), and so do we, up to 11 (12 leaves no room for the
// clear code's table): each index is the colour it names, as with the usual size.
class GifCodeSize : public testing::TestWithParam<int> {};

TEST_P(GifCodeSize, IsReadLikeTheUsualSize) {
    const std::vector<std::uint8_t> indices = Pattern(40, 32, 4);
    Picture expected;
    expected.width = 40;
    expected.height = 32;
    for (const std::uint8_t index : indices) {
        const Rgb c = kFour[index];
        expected.pixels.push_back(0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 |
                                  c.b);
    }
    Frame frame{0, 0, 40, 32, indices};
    EXPECT_TRUE(SamePixels(Decode(Gif(40, 32, kFour, {frame})), expected)) << "size 8";
    frame.codeSize = GetParam();
    EXPECT_TRUE(SamePixels(Decode(Gif(40, 32, kFour, {frame})), expected));
    frame.interlaced = true;
    frame.indices = Interlace(indices, 40, 32);
    EXPECT_TRUE(SamePixels(Decode(Gif(40, 32, kFour, {frame})), expected)) << "interlaced";
}

INSTANTIATE_TEST_SUITE_P(AboveEight, GifCodeSize, testing::Values(9, 10, 11));

TEST(GifDecoder, AWideCodeSizeFrameCutShortKeepsItsRows) {
    Frame frame{0, 0, 16, 16, Pattern(16, 16, 4)};
    frame.codeSize = 10;
    Data gif = Gif(16, 16, kFour, {frame});
    const Picture whole = Decode(gif);
    gif.resize(gif.size() - 12);  // the last few rows' codes, the end code and the trailer
    const Picture cut = Decode(gif);
    ASSERT_EQ(cut.width, 16);
    ASSERT_EQ(cut.height, 16);
    EXPECT_EQ(cut.pixels[0], whole.pixels[0]);
    EXPECT_EQ(cut.pixels.back(), 0u);  // never reached: transparent
    frame.codeSize = 12;
    EXPECT_EQ(FailureOf([&] { Decode(Gif(16, 16, kFour, {frame})); }), err::InvalidPicture);
}

TEST(GifDecoder, WhatHoldsNoFrameIsInvalid) {
    const Data whole = Gif(4, 4, kFour, {Frame{0, 0, 4, 4, Pattern(4, 4, 4)}});
    const std::string text = "Hello, this is no picture";
    const Data cases[] = {
        {},
        Data(whole.begin(), whole.begin() + 6),   // the signature alone
        Data(whole.begin(), whole.begin() + 20),  // inside the global table
        Data(whole.begin(), whole.begin() + 30),  // inside the frame's descriptor
        Data(whole.begin(), whole.begin() + 36),  // before any pixel data
        Gif(4, 4, kFour, {}),                     // the trailer straight after the screen
        Data(text.begin(), text.end()),
        ReadFile(TestFile("jpeg/testorig.jpg")),
    };
    for (const Data& data : cases)
        EXPECT_EQ(FailureOf([&] { Decode(data); }), err::InvalidPicture) << data.size() << " bytes";
    EXPECT_EQ(FailureOf([] { DecodeGif({nullptr, 0}); }), err::InvalidPicture);
}

}  // namespace
}  // namespace scenara::picture
