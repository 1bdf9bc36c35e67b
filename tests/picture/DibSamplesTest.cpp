// A bitmap decoded at samples only (as a metafile's large record bitmaps are) gives the pixels of
// the whole decode at those samples: every good file of the BMP Suite and its run-length files
// with gaps or cut short, each depth, coding, palette and row order among them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/picture/Decoders.h"
#include "support/PictureTesting.h"

namespace scenara::picture_test {
namespace {

constexpr std::size_t kFileHeader = 14;

// Every third column from the second and every other row from the first, the last of each too.
picture::Samples SamplesOf(const Picture& whole) {
    picture::Samples samples;
    for (int x = 1; x < whole.width; x += 3) samples.columns.push_back(x);
    if (samples.columns.empty() || samples.columns.back() != whole.width - 1)
        samples.columns.push_back(whole.width - 1);
    for (int y = 0; y < whole.height; y += 2) samples.rows.push_back(y);
    if (samples.rows.back() != whole.height - 1)
        samples.rows.push_back(whole.height - 1);
    return samples;
}

class DibSamples : public testing::TestWithParam<std::string> {};

TEST_P(DibSamples, AreThePixelsOfTheWholeDecode) {
    const Bytes file = ReadBytes(TestData("bmp/" + GetParam()));
    ASSERT_GT(file.size(), kFileHeader);
    const Picture whole = picture::DecodeBmp(View(file));
    const picture::Samples samples = SamplesOf(whole);
    const std::size_t offset = Get32(file, 10);
    const Picture part =
        picture::DecodeDibSamples({file.data() + kFileHeader, file.size() - kFileHeader},
                                  offset == 0 ? 0 : offset - kFileHeader, samples, false);
    ASSERT_EQ(part.width, static_cast<int>(samples.columns.size()));
    ASSERT_EQ(part.height, static_cast<int>(samples.rows.size()));
    for (int r = 0; r < part.height; ++r) {
        for (int c = 0; c < part.width; ++c) {
            const int x = samples.columns[static_cast<std::size_t>(c)];
            const int y = samples.rows[static_cast<std::size_t>(r)];
            ASSERT_EQ(part.At(c, r), whole.At(x, y)) << "at " << x << ", " << y;
        }
    }
}

std::vector<std::string> Files() {
    std::vector<std::string> files;
    for (const std::string& name : FilesIn("bmp/g", ".bmp")) files.push_back("g/" + name);
    for (const char* name : {"pal4rlecut", "pal4rletrns", "pal8rlecut", "pal8rletrns", "rgb24rle24",
                             "rgba32abf", "rgb32-111110"})
        files.push_back(std::string("q/") + name + ".bmp");
    return files;
}

INSTANTIATE_TEST_SUITE_P(Files, DibSamples, testing::ValuesIn(Files()),
                         [](const testing::TestParamInfo<std::string>& p) {
                             return TestName(p.param);
                         });

// The samples must lie within the bitmap, in order.
TEST(DibSamples, OutsideTheBitmapAreRefused) {
    const Bytes file = ReadBytes(TestData("bmp/g/pal8.bmp"));
    const picture::Bytes dib{file.data() + kFileHeader, file.size() - kFileHeader};
    const Picture whole = picture::DecodeBmp(View(file));
    for (const picture::Samples& samples :
         {picture::Samples{{whole.width}, {0}}, picture::Samples{{0}, {whole.height}},
          picture::Samples{{}, {0}}, picture::Samples{{-1}, {0}}}) {
        EXPECT_EQ(ErrorOf([&] { picture::DecodeDibSamples(dib, 0, samples, false); }),
                  err::InvalidPicture);
    }
}

}  // namespace
}  // namespace scenara::picture_test
