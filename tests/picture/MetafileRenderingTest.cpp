// Every metafile of the test data, rendered and compared with the reference rendering
// beside it (LibreOffice's, trimmed of its margins) by the similarity of MetafileCompare.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"
#include "support/MetafileCompare.h"

namespace scenara {
namespace {

namespace fs = std::filesystem;

// A rendering passes when its similarity with the reference is at least this. Renderings
// that are right score 0.76 (a formula, where the fonts differ most) to 1.0; a blank picture
// scores 0; the charts of these files rendered without their text score 0.47 to 0.83, the
// formulas without their text less than 0.2.
constexpr double kThreshold = 0.70;

// Files whose reference we do not try to match, and why. They must still decode.
const std::map<std::string, std::string> kNotMatched = {
    {"wmf/text.wmf",
     "the reference cuts the turned strings at its own estimate of the drawing's bounds; we "
     "draw them whole, so the pictures differ in size and proportion"},
    {"emf/test-174.emf",
     "a table of Wingdings characters: we have no Wingdings font and draw the characters' "
     "letters, the reference draws some of the pictographs"},
    {"emf/test-185.emf",
     "all it holds is text in glyph numbers of a Hebrew font we do not have; the reference "
     "draws other glyphs for them, we draw none"},
};

struct Sample {
    std::string kind;  // "wmf" or "emf"
    std::string name;
};

std::vector<Sample> Samples(const std::string& kind) {
    std::vector<Sample> out;
    fs::path folder = fs::path(SCENARA_TESTDATA) / kind;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == "." + kind)
            out.push_back({kind, entry.path().filename().string()});
    }
    std::sort(out.begin(), out.end(),
              [](const Sample& a, const Sample& b) { return a.name < b.name; });
    return out;
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Picture Decode(const std::string& kind, const std::vector<std::uint8_t>& bytes) {
    picture::Bytes file{bytes.data(), bytes.size()};
    return kind == "wmf" ? picture::DecodeWmf(file) : picture::DecodeEmf(file);
}

class MetafileRendering : public ::testing::TestWithParam<Sample> {};

TEST_P(MetafileRendering, LooksLikeItsReference) {
    const Sample& s = GetParam();
    fs::path folder = fs::path(SCENARA_TESTDATA) / s.kind;
    Picture rendering = Decode(s.kind, ReadFile(folder / s.name));
    ASSERT_FALSE(rendering.Empty());
    EXPECT_LE(std::max(rendering.width, rendering.height), 4096);
    EXPECT_TRUE(std::all_of(rendering.pixels.begin(), rendering.pixels.end(),
                            [](std::uint32_t p) { return p >> 24 == 0xFF; }))
        << s.name << " has pixels that are not opaque";

    Picture reference =
        test::LoadPng((folder / "reference" / fs::path(s.name).replace_extension(".png")).string());
    ASSERT_FALSE(reference.Empty()) << "no reference for " << s.name;
    double score = test::Similarity(rendering, reference);
    RecordProperty("similarity", std::to_string(score));
    // To look at the renderings: SCENARA_METAFILE_RENDERINGS=/some/folder.
    if (const char* out = std::getenv("SCENARA_METAFILE_RENDERINGS"))
        test::SavePng(rendering, (fs::path(out) / (s.name + ".png")).string());

    auto known = kNotMatched.find(s.kind + "/" + s.name);
    if (known != kNotMatched.end()) {
        std::cout << s.name << ": similarity " << score << ", not compared: " << known->second
                  << "\n";
        return;
    }
    EXPECT_GE(score, kThreshold) << s.name << " has similarity " << score;
}

std::string SampleName(const ::testing::TestParamInfo<Sample>& info) {
    std::string name = info.param.kind + "_" + info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Wmf, MetafileRendering, ::testing::ValuesIn(Samples("wmf")), SampleName);
INSTANTIATE_TEST_SUITE_P(Emf, MetafileRendering, ::testing::ValuesIn(Samples("emf")), SampleName);

// The damaged files of the EMF collection: each fails with a number or renders; none crashes.
TEST(DamagedEnhancedMetafiles, FailCleanlyOrRender) {
    fs::path folder = fs::path(SCENARA_TESTDATA) / "emf" / "corrupt";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".emf")
            continue;
        ++files;
        std::vector<std::uint8_t> bytes = ReadFile(entry.path());
        try {
            Picture p = picture::DecodeEmf({bytes.data(), bytes.size()});
            EXPECT_FALSE(p.Empty()) << entry.path().filename();
            EXPECT_LE(std::max(p.width, p.height), 4096) << entry.path().filename();
            EXPECT_EQ(p.pixels.size(), static_cast<std::size_t>(p.width) * p.height);
            EXPECT_TRUE(std::all_of(p.pixels.begin(), p.pixels.end(), [](std::uint32_t px) {
                return px >> 24 == 0xFF;
            })) << entry.path().filename();
        } catch (const RuntimeError& e) {
            EXPECT_TRUE(e.Number() == err::InvalidPicture || e.Number() == err::OutOfMemory)
                << entry.path().filename() << " failed with " << e.Number();
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace scenara
