// The hostile pictures of tests/data/hostile (made by its make.py): small files that once made
// a decoder take gigabytes or a minute. Each must now be drawn, or fail with 7, within the
// memory of the picture it gives and 30 MB. Memory is the rise of this process's peak resident
// size, where the kernel lets the peak be reset, and not under the sanitizers, whose shadow
// and quarantine count there too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"
#include "support/ReferenceDecoders.h"

namespace scenara::picture {
namespace {

using namespace reference;

struct Hostile {
    const char* file;
    Picture (*decode)(Bytes);
    // 0 when the file is to be drawn, else the error it must fail with.
    int error;
    int width = 0, height = 0;  // of the picture, when drawn
};

class HostileFiles : public testing::TestWithParam<Hostile> {};

TEST_P(HostileFiles, AreDrawnOrRefusedWithinTheirRasterAnd30MB) {
    const Hostile& h = GetParam();
    const std::vector<std::uint8_t> data = ReadFile(TestFile(std::string("hostile/") + h.file));
    ASSERT_FALSE(data.empty());
    int error = 0;
    Picture picture;
    const long growth =
        PeakGrowth([&] { error = FailureOf([&] { picture = h.decode(AsBytes(data)); }); });
    EXPECT_EQ(error, h.error);
    if (h.error == 0) {
        EXPECT_EQ(picture.width, h.width);
        EXPECT_EQ(picture.height, h.height);
    }
    const long raster = static_cast<long>(picture.pixels.size() * sizeof(std::uint32_t));
    picture = Picture{};
    if (kPeakMeasured && growth >= 0) {
        EXPECT_LE(growth, raster + kPeakAllowance) << "raster " << raster;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileFiles,
    testing::Values(
        // Glyphs of thousands of pixels, each a different letter.
        Hostile{"glyphs.emf", DecodeEmf, 0, 76, 76},
        Hostile{"glyphs.wmf", DecodeWmf, 0, 1000, 1000},
        // Coefficients of 13000 x 13000 x 3 samples that one component's scan cannot fill.
        Hostile{"progressive-cmyk.jpg", DecodeJpeg, err::OutOfMemory},
        // 12750 x 12750 of arithmetic coding in 104 bytes.
        Hostile{"arithmetic.jpg", DecodeJpeg, err::OutOfMemory},
        // 365,535 pens for a table of 65,535.
        Hostile{"pens.wmf", DecodeWmf, 0, 100, 100},
        // 100,000 ellipses as large as the coordinates reach, and no frame.
        Hostile{"ellipses.wmf", DecodeWmf, 0, 4096, 4096},
        // 169 million pixels from codes that can spell some 8 million.
        Hostile{"canvas.gif", DecodeGif, err::OutOfMemory},
        // A run-length bitmap of 13000 x 13000 that ends at its first code.
        Hostile{"rle.bmp", DecodeBmp, err::OutOfMemory}),
    [](const testing::TestParamInfo<Hostile>& param) {
        std::string name = param.param.file;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
        return name;
    });

// The text files draw their glyphs, as outlines: the budget leaves nothing out.
TEST(HostileFiles, TheGlyphsAreDrawn) {
    using Decoder = Picture (*)(Bytes);
    const std::pair<const char*, Decoder> files[] = {{"glyphs.emf", DecodeEmf},
                                                     {"glyphs.wmf", DecodeWmf}};
    for (const auto& [file, decode] : files) {
        const std::vector<std::uint8_t> data = ReadFile(TestFile(std::string("hostile/") + file));
        const Picture picture = decode(AsBytes(data));
        const auto dark = std::count_if(picture.pixels.begin(), picture.pixels.end(),
                                        [](std::uint32_t p) { return (p & 0xFF) < 128; });
        EXPECT_GT(dark, static_cast<long>(picture.pixels.size() / 20)) << file;
    }
}

}  // namespace
}  // namespace scenara::picture
