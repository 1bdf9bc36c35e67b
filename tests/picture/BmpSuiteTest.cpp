// The BMP Suite: every good file decodes to its reference rendering, every questionable one
// decodes or fails cleanly, every bad one fails with a number or decodes; each outcome is pinned.
//
// Files we render differently from a reference named after them, and why:
// - q/rgb16faketrns: the top bit of a BI_RGB 16-bit pixel is unused, not alpha; we match
//   rgb16.png, the reference shows what honouring the bit would look like.
// - q/rgb32fakealpha: likewise the fourth byte of a BI_RGB 32-bit pixel; we match rgb24.png, not
//   fakealpha.png.
// - q/rgb24prof2: its embedded colour profile swaps the primaries; we apply no colour profiles,
//   so it shows the colours of its data.
// - g/pal8nonsquare: we show the pixels as stored (the -e rendering); the pixel density is not
//   used to stretch the picture (-v).

#include <map>

#include "platform/picture/Codecs.h"
#include "platform/picture/PictureFile.h"
#include "support/PictureTesting.h"

namespace scenara::picture_test {
namespace {

struct Expected {
    int error = 0;                        // the number a failing file gives; 0 when it decodes
    std::vector<std::string> references;  // any of these may match; none to check decoding only
    int tolerance = 0;
};

Expected Decodes(std::vector<std::string> references, int tolerance = 0) {
    return {0, std::move(references), tolerance};
}
Expected Fails(int number) {
    return {number, {}, 0};
}

// The suite draws one picture in many encodings; these files share another file's reference.
const std::map<std::string, Expected>& Table() {
    static const std::map<std::string, Expected> table = {
        {"g/pal1wb", Decodes({"pal1"})},
        {"g/pal4rle", Decodes({"pal4"})},
        {"g/pal8-0", Decodes({"pal8"})},
        {"g/pal8os2", Decodes({"pal8"})},
        {"g/pal8rle", Decodes({"pal8"})},
        {"g/pal8topdown", Decodes({"pal8"})},
        {"g/pal8v4", Decodes({"pal8"})},
        {"g/pal8v5", Decodes({"pal8"})},
        {"g/rgb16-565pal", Decodes({"rgb16-565"})},
        {"g/rgb16bfdef", Decodes({"rgb16"})},
        {"g/rgb24pal", Decodes({"rgb24"})},
        {"g/rgb32", Decodes({"rgb24"})},
        {"g/rgb32bf", Decodes({"rgb24"})},
        {"g/rgb32bfdef", Decodes({"rgb24"})},

        {"q/pal1huffmsb", Fails(err::InvalidPicture)},  // OS/2 Huffman coding is not read
        {"q/pal8offs", Decodes({"pal8"})},
        {"q/pal8os2-hs", Decodes({"pal8"})},
        {"q/pal8os2-sz", Decodes({"pal8"})},
        {"q/pal8os2sp", Decodes({"pal8"})},
        {"q/pal8os2v2", Decodes({"pal8"})},
        {"q/pal8os2v2-16", Decodes({"pal8"})},
        {"q/pal8os2v2-40sz", Decodes({"pal8"})},
        {"q/pal8os2v2-sz", Decodes({"pal8"})},
        {"q/pal8oversizepal", Decodes({"pal8"})},
        {"q/rgb16faketrns", Decodes({"rgb16"})},
        {"q/rgb24jpeg", Fails(err::InvalidPicture)},  // JPEG and PNG inside bitmaps: printers only
        {"q/rgb24png", Fails(err::InvalidPicture)},
        {"q/rgb24largepal", Decodes({"rgb24"})},
        {"q/rgb24lprof", Decodes({"rgb24"})},
        {"q/rgb24prof", Decodes({"rgb24"})},
        {"q/rgb24prof2", Decodes({})},
        {"q/rgb24rle24", Decodes({"pal8"})},
        {"q/rgb32-111110", Decodes({"rgb24"}, 1)},  // 11- and 10-bit channels
        {"q/rgb32-xbgr", Decodes({"rgb24"})},
        {"q/rgb32fakealpha", Decodes({"rgb24"})},
        {"q/rgb32h52", Decodes({"rgb24"})},
        {"q/rgba32-1", Decodes({"rgba32"})},
        {"q/rgba32-2", Decodes({"rgba32"})},
        {"q/rgba32abf", Decodes({"rgba32"})},
        {"q/rgba32h56", Decodes({"rgba32"})},
        {"q/rgba64", Fails(err::InvalidPicture)},

        {"b/badbitcount", Fails(err::InvalidPicture)},
        {"b/badheadersize", Fails(err::InvalidPicture)},
        {"b/badpalettesize", Fails(err::InvalidPicture)},
        {"b/badplanes", Fails(err::InvalidPicture)},
        {"b/badwidth", Fails(err::InvalidPicture)},
        {"b/rletopdown", Fails(err::InvalidPicture)},
        {"b/reallybig", Fails(err::OutOfMemory)},
        {"b/shortfile", Fails(err::OutOfMemory)},  // its header claims more rows than it holds
        // Fields we never read: the image size, the density, the file size.
        {"b/badbitssize", Decodes({"pal1"})},
        {"b/baddens1", Decodes({"pal1"})},
        {"b/baddens2", Decodes({"pal1"})},
        {"b/badfilesize", Decodes({"pal1"})},
        // Run-length codes past the edges are clipped; indexes past the palette are black.
        {"b/badrle", Decodes({})},
        {"b/badrle4", Decodes({})},
        {"b/badrle4bis", Decodes({})},
        {"b/badrle4ter", Decodes({})},
        {"b/badrlebis", Decodes({})},
        {"b/badrleter", Decodes({})},
        {"b/pal8badindex", Decodes({})},
        {"b/rgb16-880", Decodes({"rgb16-880"})},

        {"x/ba-bm", Fails(err::InvalidPicture)},  // OS/2 bitmap arrays are not read
    };
    return table;
}

// A file without an entry matches the reference of its own name, or one of its variants; a
// questionable or bad one without either may decode or fail.
std::optional<Expected> ExpectationFor(const std::string& folder, const std::string& stem) {
    const auto it = Table().find(folder + "/" + stem);
    if (it != Table().end())
        return it->second;
    Expected e;
    for (const char* suffix : {"", "-0", "-b", "-e"}) {
        if (std::filesystem::exists(TestData("bmp/reference/" + stem + suffix + ".png")))
            e.references.push_back(stem + suffix);
    }
    if (e.references.empty() && folder != "g")
        return std::nullopt;
    return e;
}

std::string Stem(const std::string& name) {
    return name.substr(0, name.rfind('.'));
}

class BmpSuite : public testing::TestWithParam<std::string> {};

TEST_P(BmpSuite, GivesItsPinnedOutcome) {
    const std::string folder = GetParam().substr(0, 1);
    const std::string stem = Stem(GetParam().substr(2));
    const std::optional<Expected> expected = ExpectationFor(folder, stem);
    if (folder == "g") {
        ASSERT_TRUE(expected && !expected->references.empty()) << "no reference for " << stem;
    }

    picture::PictureFileLoader loader{picture::LinkedCodecs()};
    Picture got;
    const int error = ErrorOf([&] { got = loader.LoadPicture(TestData("bmp/" + GetParam())); });
    if (!expected) {  // a file added to the suite: it must at least not crash
        EXPECT_TRUE(error == 0 || error == err::InvalidPicture || error == err::OutOfMemory);
        return;
    }
    ASSERT_EQ(error, expected->error);
    if (error != 0)
        return;
    EXPECT_FALSE(got.Empty());
    if (expected->references.empty())
        return;
    std::string differences;
    for (const std::string& reference : expected->references) {
        const std::optional<Picture> want =
            ReadPng(TestData("bmp/reference/" + reference + ".png"));
        ASSERT_TRUE(want) << reference;
        const std::string d = Difference(got, *want, expected->tolerance);
        if (d.empty())
            return;
        differences += reference + ": " + d + "; ";
    }
    ADD_FAILURE() << differences;
}

std::vector<std::string> SuiteFiles() {
    std::vector<std::string> files;
    for (const char* folder : {"g", "q", "b", "x"}) {
        for (const std::string& name : FilesIn(std::string("bmp/") + folder, ".bmp"))
            files.push_back(std::string(folder) + "/" + name);
    }
    return files;
}

INSTANTIATE_TEST_SUITE_P(Files, BmpSuite, testing::ValuesIn(SuiteFiles()),
                         [](const testing::TestParamInfo<std::string>& file) {
                             return TestName(file.param.substr(0, 1) + "_" +
                                             Stem(file.param.substr(2)));
                         });

TEST(BmpSuiteData, IsThere) {
    EXPECT_GE(FilesIn("bmp/g", ".bmp").size(), 20u);
    EXPECT_GE(FilesIn("bmp/q", ".bmp").size(), 30u);
    EXPECT_GE(FilesIn("bmp/b", ".bmp").size(), 15u);
}

}  // namespace
}  // namespace scenara::picture_test
