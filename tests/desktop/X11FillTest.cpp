#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <vector>

#include "platform/desktop/x11/X11Fill.h"
#include "platform/picture/Decoders.h"

namespace scenara::desktop::x11 {
namespace {

// The scale is in area pixels per picture pixel; left, top, width and height give the visible part
// in picture pixels and may be fractions.
struct FillCase {
    const char* what;
    int pictureWidth, pictureHeight, areaWidth, areaHeight;
    double scale, left, top, width, height;
};

// The larger of the two ratios is the scale, so that neither side falls short. For 1600 x 1200 on
// 1920 x 1080 they are 1.2 and 0.9: at 1.2 the area shows 1080 / 1.2 = 900 picture rows, and half
// of the other 300 lies above them, so top is 150.
TEST(X11Fill, CoversTheAreaCentredAndCropped) {
    const FillCase cases[] = {
        {"same size", 1920, 1080, 1920, 1080, 1, 0, 0, 1920, 1080},
        {"twice as large", 3840, 2160, 1920, 1080, 0.5, 0, 0, 3840, 2160},
        {"4:3 on 16:9 crops top and bottom", 1600, 1200, 1920, 1080, 1.2, 0, 150, 1600, 900},
        {"21:9 on 16:9 crops the sides", 2520, 1080, 1920, 1080, 1, 300, 0, 1920, 1080},
        {"portrait on landscape", 1000, 2000, 1000, 500, 1, 0, 750, 1000, 500},
        {"small picture is enlarged", 300, 225, 1280, 800, 1280.0 / 300, 0, 18.75, 300, 187.5},
        {"one pixel", 1, 1, 1920, 1080, 1920, 0, (1 - 1080.0 / 1920) / 2, 1, 1080.0 / 1920},
        {"one pixel on a one-pixel area", 1, 1, 1, 1, 1, 0, 0, 1, 1},
        {"a line 10000 x 1", 10000, 1, 1920, 1080, 1080, (10000 - 1920.0 / 1080) / 2, 0,
         1920.0 / 1080, 1},
        {"a column 1 x 10000", 1, 10000, 1920, 1080, 1920, 0, (10000 - 1080.0 / 1920) / 2, 1,
         1080.0 / 1920},
        {"very wide area", 640, 480, 10000, 10, 10000.0 / 640, 0, (480 - 10 * 640.0 / 10000) / 2,
         640, 10 * 640.0 / 10000},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.what);
        const FillGeometry g = Fill(c.pictureWidth, c.pictureHeight, c.areaWidth, c.areaHeight);
        EXPECT_DOUBLE_EQ(g.scale, c.scale);
        EXPECT_NEAR(g.left, c.left, 1e-9);
        EXPECT_NEAR(g.top, c.top, 1e-9);
        EXPECT_NEAR(g.width, c.width, 1e-9);
        EXPECT_NEAR(g.height, c.height, 1e-9);
        // Whatever the shapes, the area is covered and what it shows lies inside the picture.
        EXPECT_GE(g.left, 0);
        EXPECT_GE(g.top, 0);
        EXPECT_LE(g.left + g.width, c.pictureWidth + 1e-9);
        EXPECT_LE(g.top + g.height, c.pictureHeight + 1e-9);
        // The tolerance is wider here because the scale, up to 1920 in these cases, multiplies the
        // rounding error of the size.
        EXPECT_NEAR(g.width * g.scale, c.areaWidth, 1e-6);
        EXPECT_NEAR(g.height * g.scale, c.areaHeight, 1e-6);
    }
}

// The real weights of output sample i, by picture sample.
std::vector<double> Weights(const AxisFilter& f, int i, int pictureSize) {
    // Taps holds the first picture sample, how many there are and where their weights start in the
    // array shared by all output samples. Spreading them over the full width lets a case list its
    // expected weights plainly, zeros included. The weights are integers in which 1 << kWeightBits
    // stands for one.
    std::vector<double> w(static_cast<std::size_t>(pictureSize), 0);
    const AxisFilter::Taps& t = f.taps[static_cast<std::size_t>(i)];
    for (int k = 0; k < t.count; ++k)
        w[static_cast<std::size_t>(t.first + k)] =
            f.weights[static_cast<std::size_t>(t.offset + k)] / double(1 << kWeightBits);
    return w;
}

// When reducing, a sample averages the stretch it covers: at scale 0.4 the first covers 0 to 2.5,
// so two whole samples weigh 1 / 2.5 = 0.4 each and the half one 0.2. When enlarging, it blends
// the two nearest centres: at scale 2 sample 1 lies at 1.5 / 2 - 0.5 = 0.25, giving 0.75 and 0.25.
// Sample 0 would lie at -0.25 and is clamped to the first picture sample.
TEST(X11Fill, AxisFiltersAverageWhatEachSampleCovers) {
    struct Case {
        const char* what;
        int pictureSize;
        double start, scale;
        int outputSize;
        int sample;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"halving: pairs", 8, 0, 0.5, 4, 1, {0, 0, 0.5, 0.5, 0, 0, 0, 0}},
        {"a third: triples", 9, 0, 1.0 / 3, 3, 2, {0, 0, 0, 0, 0, 0, 1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {"2.5 to 1: partial edges", 5, 0, 0.4, 2, 0, {0.4, 0.4, 0.2, 0, 0}},
        {"2.5 to 1: the second", 5, 0, 0.4, 2, 1, {0, 0, 0.2, 0.4, 0.4}},
        {"cropped start", 6, 1, 0.5, 2, 0, {0, 0.5, 0.5, 0, 0, 0}},
        {"same size, whole offset", 4, 1, 1, 2, 0, {0, 1, 0, 0}},
        {"doubling: between two", 4, 0, 2, 8, 1, {0.75, 0.25, 0, 0}},
        {"doubling: clamped at the edge", 4, 0, 2, 8, 0, {1, 0, 0, 0}},
        {"one sample enlarged", 1, 0, 1000, 1000, 999, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AxisFilter f = MakeAxisFilter(c.pictureSize, c.start, c.scale, c.outputSize);
        ASSERT_EQ(f.taps.size(), static_cast<std::size_t>(c.outputSize));
        const std::vector<double> w = Weights(f, c.sample, c.pictureSize);
        // The weights are rounded to integers, so fractions like a third are only met
        // approximately.
        for (std::size_t j = 0; j < w.size(); ++j)
            EXPECT_NEAR(w[j], c.expected[j], 1.0 / 2048) << j;
    }
}

TEST(X11Fill, EveryOutputSampleWeighsExactlyOne) {
    // Odd factors, both ways, large and tiny: weights stay inside the picture and sum to one.
    const struct {
        int pictureSize;
        int outputSize;
    } sizes[] = {{6000, 1920}, {4000, 1081}, {7, 3},     {3, 7},
                 {1, 1},       {1, 4096},    {10000, 1}, {1080, 1920}};
    for (const auto& s : sizes) {
        const double scale = static_cast<double>(s.outputSize) / s.pictureSize;
        const AxisFilter f = MakeAxisFilter(s.pictureSize, 0, scale, s.outputSize);
        for (const AxisFilter::Taps& t : f.taps) {
            ASSERT_GE(t.first, 0);
            ASSERT_LE(t.first + t.count, s.pictureSize);
            int sum = 0;
            for (int k = 0; k < t.count; ++k)
                sum += f.weights[static_cast<std::size_t>(t.offset + k)];
            // The sum is compared as an integer, without tolerance: rounding each weight on its
            // own could leave it slightly off, and a flat colour would then change its shade.
            ASSERT_EQ(sum, 1 << kWeightBits) << s.pictureSize << " -> " << s.outputSize;
        }
    }
}

// Fills the pixels row by row from the top, the order in which Scale lays out its result too. A
// plain function pointer is enough because none of the lambdas captures anything.
Picture Pattern(int width, int height, std::uint32_t (*pixel)(int x, int y)) {
    Picture p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.pixels.push_back(pixel(x, y));
    return p;
}

// One scratch buffer serves all the rows. The width is widened before it is multiplied, so the
// offset is computed in std::size_t and not in int.
std::vector<std::uint32_t> Scale(const Picture& picture, int width, int height) {
    const FillScaler scaler(picture, width, height);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height);
    std::vector<std::uint32_t> scratch;
    for (int y = 0; y < height; ++y)
        scaler.Row(y, out.data() + static_cast<std::size_t>(y) * width, scratch);
    return out;
}

// White is 255, so half of it is 127.5, or 0x80, and a quarter is 63.75, or 0x40. Red and blue
// columns in turn give half of each and no green, which shows that no channel leaks into another.
TEST(X11Fill, ReductionAveragesKnownPatterns) {
    struct Case {
        const char* what;
        Picture picture;
        int width, height;
        std::uint32_t expected;  // every output pixel
    };
    const Case cases[] = {
        {"black and white checks halved are mid grey",
         Pattern(64, 32, [](int x, int y) { return ((x + y) % 2) ? 0xFFFFFFFFu : 0xFF000000u; }),
         32, 16, 0xFF808080},
        {"one white column in four, quartered",
         Pattern(64, 64, [](int x, int) { return x % 4 == 0 ? 0xFFFFFFFFu : 0xFF000000u; }), 16, 16,
         0xFF404040},
        {"channels are kept apart",
         Pattern(30, 30, [](int x, int) { return x % 2 ? 0xFFFF0000u : 0xFF0000FFu; }), 15, 15,
         0xFF800080},
        {"a flat colour stays flat at an odd factor",
         Pattern(997, 661, [](int, int) { return 0xFF123456u; }), 331, 219, 0xFF123456},
        {"a flat colour stays flat enlarged", Pattern(3, 2, [](int, int) { return 0xFFFEDCBAu; }),
         641, 479, 0xFFFEDCBA},
        {"one pixel fills everything", Pattern(1, 1, [](int, int) { return 0xFF0A0B0Cu; }), 17, 9,
         0xFF0A0B0C},
        {"alpha is dropped", Pattern(4, 4, [](int, int) { return 0x00336699u; }), 2, 2, 0xFF336699},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint32_t> out = Scale(c.picture, c.width, c.height);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Colour channels may be off by one from rounding. Alpha is compared exactly below,
            // since the output has to be opaque even where the picture is not.
            const auto diff = [&](int shift) {
                return std::abs(int((out[i] >> shift) & 0xFF) - int((c.expected >> shift) & 0xFF));
            };
            ASSERT_LE(std::max({diff(0), diff(8), diff(16)}), 1)
                << "pixel " << i << " is " << std::hex << out[i];
            ASSERT_EQ(out[i] >> 24, 0xFFu);
        }
    }
}

TEST(X11Fill, CroppedSidesAreNotShown) {
    // A picture three times wider than the area: red, green and blue thirds; only green shows.
    const Picture p = Pattern(300, 100, [](int x, int) {
        // At 50 x 50 the scale is 0.5, so 100 of the 300 columns are visible, starting at (300 -
        // 100) / 2 = 100. That is exactly the green third, and the exact comparison would show
        // even a trace of red or blue from its edges.
        return x < 100 ? 0xFFFF0000u : x < 200 ? 0xFF00FF00u : 0xFF0000FFu;
    });
    for (std::uint32_t px : Scale(p, 50, 50)) ASSERT_EQ(px, 0xFF00FF00u);
}

TEST(X11Fill, EnlargingBlendsBetweenNeighbours) {
    // Two pixels, black and white, shown on 4: the outer ones keep the colours, the inner ones
    // are a quarter and three quarters of the way.
    const Picture p = Pattern(2, 1, [](int x, int) { return x ? 0xFFFFFFFFu : 0xFF000000u; });
    // The centres of the four output pixels fall at -0.25, 0.25, 0.75 and 1.25 in picture samples.
    // The outer two are clamped, and the inner two give 0.25 * 255 = 63.75 and 0.75 * 255 =
    // 191.25.
    const std::vector<std::uint32_t> out = Scale(p, 4, 2);
    const int expected[] = {0, 64, 191, 255};
    // The pixels are grey, so the lowest channel speaks for all three; only the first row is
    // looked at.
    for (int x = 0; x < 4; ++x) EXPECT_NEAR(int(out[x] & 0xFF), expected[x], 1) << x;
}

TEST(X11Fill, APictureOfTheAreasSizeIsCopiedOpaque) {
    const Picture p = Pattern(37, 23, [](int x, int y) {
        return static_cast<std::uint32_t>((x * 41 + y * 7) % 256) << 24 |
               static_cast<std::uint32_t>(x * 5 + y * 3) * 0x010203u;
    });
    const auto opaque = [](std::uint32_t px) { return 0xFF000000u | px; };
    const std::vector<std::uint32_t> out = Scale(p, 37, 23);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], opaque(p.pixels[i])) << i;

    // Onto black, as the saved bitmap rounds it.
    const FillScaler onBlack(p, 37, 23, Alpha::OnBlack);
    std::vector<std::uint32_t> row(37), scratch;
    onBlack.Row(5, row.data(), scratch);
    for (int x = 0; x < 37; ++x) {
        const std::uint32_t px = p.pixels[5 * 37 + static_cast<std::size_t>(x)], a = px >> 24;
        const auto on = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        ASSERT_EQ(row[static_cast<std::size_t>(x)], 0xFF000000u | on(px >> 16 & 0xFF) << 16 |
                                                        on(px >> 8 & 0xFF) << 8 | on(px & 0xFF));
    }
}

TEST(X11Fill, BoxReductionAveragesWholeBlocks) {
    EXPECT_EQ(BoxFactor(1920, 1080, 1920, 1080), 1);
    EXPECT_EQ(BoxFactor(3839, 2159, 1920, 1080), 1);  // just short of twice
    EXPECT_EQ(BoxFactor(3840, 2160, 1920, 1080), 2);
    EXPECT_EQ(BoxFactor(6000, 4000, 1920, 1080), 3);
    EXPECT_EQ(BoxFactor(4240, 2830, 1920, 1080), 2);
    EXPECT_EQ(BoxFactor(100000, 10, 1920, 1080), 1);  // a line is enlarged across

    // 5 x 3 by 2: blocks of 2 x 2, 1 x 2 at the right, 2 x 1 at the bottom, 1 x 1 in the corner.
    const Picture p = Pattern(5, 3, [](int x, int y) { return 0xFF000000u | (x + 10 * y) * 10u; });
    BoxReduction box(p, 2, Alpha::Dropped);
    box.ReduceRows(0, 2);
    const Picture& r = box.Reduced();
    ASSERT_EQ(r.width, 3);
    ASSERT_EQ(r.height, 2);
    const auto blue = [&](int x, int y) { return r.At(x, y) & 0xFF; };
    EXPECT_EQ(blue(0, 0), (0u + 10 + 100 + 110 + 2) / 4);
    EXPECT_EQ(blue(2, 0), (40u + 140 + 1) / 2);
    EXPECT_EQ(blue(1, 1), (220u + 230 + 1) / 2);
    EXPECT_EQ(blue(2, 1), 240u);
    EXPECT_EQ(r.At(0, 0) >> 24, 0xFFu);
}

// Reduced in blocks and then scaled, a large picture shows as the exact fill does, to the eye:
// no channel of any pixel more than 8 apart (of 255), and on average less than 2; the two steps
// blur a little more than one, which shows only where the picture has fine detail.
TEST(X11Fill, ABoxReducedFillLooksAsTheExactOne) {
    const Picture p = Pattern(1203, 803, [](int x, int y) {
        const std::uint32_t r = static_cast<std::uint32_t>(128 + 100 * std::sin(x / 37.0));
        const std::uint32_t g = static_cast<std::uint32_t>(128 + 120 * std::sin((x + y) / 11.0));
        const std::uint32_t b = static_cast<std::uint32_t>(128 + 100 * std::cos(y / 23.0));
        return 0xFF000000u | r << 16 | g << 8 | b;
    });
    const int width = 384, height = 216;
    const int factor = BoxFactor(p.width, p.height, width, height);
    ASSERT_EQ(factor, 3);
    BoxReduction box(p, factor, Alpha::Dropped);
    box.ReduceRows(0, box.Reduced().height);
    const std::vector<std::uint32_t> reduced = Scale(box.Reduced(), width, height);
    const std::vector<std::uint32_t> exact = Scale(p, width, height);
    int worst = 0;
    double total = 0;
    for (std::size_t i = 0; i < exact.size(); ++i)
        for (int shift : {0, 8, 16}) {
            const int d = std::abs(int(reduced[i] >> shift & 0xFF) - int(exact[i] >> shift & 0xFF));
            worst = std::max(worst, d);
            total += d;
        }
    EXPECT_LE(worst, 8);
    EXPECT_LT(total / (3.0 * static_cast<double>(exact.size())), 2.0);
}

// A 24-bit bitmap file of `width` x `height` pixels (rows stored top-down or bottom-up) whose
// bytes follow a pattern.
std::vector<std::uint8_t> BitmapFile(int width, int height, bool topDown) {
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> file(54 + stride * static_cast<std::size_t>(height), 0);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(topDown ? -height : height));
    put32(26, 1 | 24 << 16);
    for (std::size_t i = 54; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i * 7 + i / 1000);
    return file;
}

// A bitmap file's rows reduced for the screen, held or read from the file in pieces, are the
// pixels that the fill's box reduction makes of the decoded picture, to the bit, so that the
// screen shows the same either way: bottom-up and top-down rows, rows with padding (the last
// one's missing), the smallest factor of two screens, bands of more than one read, and none where
// no factor of 2 or more still covers.
TEST(X11Fill, ABitmapsRowsReduceAsTheBoxReductionOfItsPixels) {
    struct Case {
        const char* what;
        int width, height;
        bool topDown;
        std::vector<ScreenSize> areas;
        int factor;           // 0: no reduction
        std::size_t cut = 0;  // bytes missing at the end of the file
    };
    const std::vector<Case> cases = {
        {"bottom-up, by 3", 601, 403, false, {{190, 100}}, 3},
        {"top-down, by 3", 601, 403, true, {{190, 100}}, 3},
        {"top-down, by 3, no last padding", 601, 403, true, {{190, 100}}, 3, 1},
        {"bottom-up, by 2, no last padding", 601, 403, false, {{300, 200}}, 2, 1},
        {"two screens: the smaller factor", 600, 400, false, {{100, 100}, {300, 150}}, 2},
        {"several reads a band", 3000, 1000, false, {{1000, 300}}, 3},
        {"a tall picture, most rows cropped", 400, 1300, false, {{190, 100}}, 2},
        {"by 257, the most that 16-bit sums take", 2570, 1290, false, {{10, 5}}, 257},
        {"by 300, in 32-bit sums", 3000, 1500, true, {{10, 5}}, 300},
        {"no factor of 2 covers", 300, 200, false, {{160, 90}}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> file = BitmapFile(c.width, c.height, c.topDown);
        file.resize(file.size() - c.cut);
        const Picture rows = picture::BorrowBitmapRows({file.data(), file.size()}, nullptr);
        ASSERT_TRUE(rows.HoldsRows()) << c.what;
        const Picture reduced = picture::ReduceRowsToCover(rows, c.areas);
        const picture::BitmapRowsPlace place =
            picture::FindBitmapRows({file.data(), 54}, file.size());
        const Picture read = picture::ReduceFileRowsToCover(
            place,
            [&file](std::uint8_t* into, std::uint64_t at, std::size_t n) {
                if (at + n > file.size())
                    return false;
                std::copy_n(file.data() + at, n, into);
                return true;
            },
            c.areas);
        EXPECT_TRUE(read.pixels ==
                    std::vector<std::uint32_t>(reduced.pixels.begin(), reduced.pixels.end()))
            << c.what;
        EXPECT_EQ(read.width, reduced.width) << c.what;
        if (c.factor == 0) {
            EXPECT_TRUE(reduced.Empty()) << c.what;
            continue;
        }
        const Picture pixels = WithPixels(rows);
        BoxReduction box(pixels, c.factor, Alpha::Dropped);
        box.ReduceRows(0, box.Reduced().height);
        const Picture& whole = box.Reduced();
        ASSERT_EQ(reduced.width, whole.width) << c.what;
        ASSERT_EQ(reduced.height, whole.height) << c.what;
        // Each row is the box reduction's, or black where no fill reads it: at least as many
        // are kept as the tallest area shows.
        const auto w = static_cast<std::size_t>(whole.width);
        int kept = 0;
        for (int y = 0; y < whole.height; ++y) {
            const auto at = static_cast<std::ptrdiff_t>(w * static_cast<std::size_t>(y));
            const auto* r = reduced.pixels.data() + at;
            if (std::equal(r, r + w, whole.pixels.data() + at)) {
                ++kept;
                continue;
            }
            EXPECT_TRUE(std::all_of(r, r + w, [](std::uint32_t p) { return p == 0xFF000000u; }))
                << c.what << ", row " << y;
        }
        int tallest = 0;
        for (const ScreenSize& a : c.areas) tallest = std::max(tallest, a.height);
        EXPECT_GE(kept, tallest) << c.what;
        // And every area is filled from it as from the whole reduction, to the bit.
        for (const ScreenSize& a : c.areas) {
            const auto fill = [&a](const Picture& p) {
                const FillScaler scaler(p, a.width, a.height);
                std::vector<std::uint32_t> out(static_cast<std::size_t>(a.width) * a.height);
                std::vector<std::uint32_t> scratch;
                for (int y = 0; y < a.height; ++y)
                    scaler.Row(y, out.data() + static_cast<std::size_t>(y) * a.width, scratch);
                return out;
            };
            EXPECT_TRUE(fill(reduced) == fill(whole))
                << c.what << ", " << a.width << " x " << a.height;
        }
    }
}

// The fill reads a picture held as bitmap rows as it reads its 32-bit pixels: the same rows, to
// the bit, scaled, box-reduced first, or at the area's own size.
TEST(X11Fill, APictureHeldAsRowsFillsAsItsPixelsDo) {
    struct Case {
        const char* what;
        int width, height, areaWidth, areaHeight;
    };
    const Case cases[] = {
        {"scaled", 301, 203, 120, 70},
        {"box-reduced, then scaled", 601, 403, 190, 100},
        {"the area's own size", 61, 43, 61, 43},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> file = BitmapFile(c.width, c.height, false);
        const Picture rows = picture::BorrowBitmapRows({file.data(), file.size()}, nullptr);
        ASSERT_TRUE(rows.HoldsRows()) << c.what;
        const Picture pixels = WithPixels(rows);
        const auto fill = [&](const Picture& p) {
            const int factor = BoxFactor(p.width, p.height, c.areaWidth, c.areaHeight);
            std::optional<BoxReduction> box;
            if (factor > 1) {
                box.emplace(p, factor, Alpha::OnBlack);
                box->ReduceRows(0, box->Reduced().height);
            }
            const FillScaler scaler(box ? box->Reduced() : p, c.areaWidth, c.areaHeight,
                                    Alpha::OnBlack);
            std::vector<std::uint32_t> out(static_cast<std::size_t>(c.areaWidth) * c.areaHeight);
            std::vector<std::uint32_t> scratch;
            for (int y = 0; y < c.areaHeight; ++y)
                scaler.Row(y, out.data() + static_cast<std::size_t>(y) * c.areaWidth, scratch);
            return out;
        };
        EXPECT_TRUE(fill(rows) == fill(pixels)) << c.what;
    }
}

}  // namespace
}  // namespace scenara::desktop::x11
