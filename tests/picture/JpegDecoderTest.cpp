// DecodeJpeg against libjpeg-turbo's djpeg and ImageMagick: the test pictures, files made
// with cjpeg in every coding the library offers, all EXIF orientations, damaged EXIF data,
// truncated files, CMYK with and without the Adobe marker, and headers that lie about the size.
// Tolerance is 0 everywhere: djpeg and our decoder run the same library with the same settings
// (accurate integer IDCT, smooth upsampling). The reference tools are asked only about files the
// format allows; for damaged files the test states what we make of them: the valid file they
// were made from, or the rows read before the cut.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"
#include "support/ReferenceDecoders.h"

namespace scenara::picture {
namespace {

using namespace reference;
using Data = std::vector<std::uint8_t>;

// Orientation 1 in its own right and 227 by 149, so its sides differ and a swap of width and
// height shows. Most tests below patch, cut or recode this one picture.
const std::string kTestorig = TestFile("jpeg/testorig.jpg");

// Takes the vector the builders below return; AsBytes gives DecodeJpeg its view of it, so the data
// has to outlive the call.
Picture Decode(const Data& data) {
    return DecodeJpeg(AsBytes(data));
}

// A file of its own for the reference tools, removed at the end of the test.
class Scratch {
  public:
    Scratch() {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        path_ =
            testing::TempDir() + "scenara_jpeg_" + std::to_string(getpid()) + "_" + name + ".jpg";
    }
    ~Scratch() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }
    reference_tool::ToolPicture Djpeg(const Data& jpeg) const { return DjpegOf(jpeg, path_); }

  private:
    std::string path_;
};

// --- Building files ------------------------------------------------------------------------

Data Segment(std::uint8_t marker, const Data& body) {
    // The length field counts its own two bytes but not the marker, and is big-endian. An
    // orientation segment has a body of 32 bytes, so it gets 34, stored as 00 22. The body may
    // hold at most 65533 bytes, or the length no longer fits.
    const std::size_t length = body.size() + 2;
    Data segment = {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                    static_cast<std::uint8_t>(length)};
    segment.insert(segment.end(), body.begin(), body.end());
    return segment;
}

// The picture is taken by value, so the caller's copy stays as it was and one original can serve
// many patches. The offset must not exceed the size.
Data InsertAt(Data jpeg, std::size_t at, const Data& bytes) {
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    return jpeg;
}

std::size_t FindMarker(const Data& jpeg, std::uint8_t marker, std::size_t from = 0) {
    for (std::size_t i = from; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker)
            return i;
    ADD_FAILURE() << "no marker " << int{marker};
    return 2;
}

// A TIFF structure written in either byte order.
class Tiff {
  public:
    // Writes the eight-byte header: byte order, the number 42 and the offset of IFD0. That offset
    // is 8, so whatever the caller writes next is the directory, beginning with its entry count.
    explicit Tiff(bool little) : little_(little) {
        bytes_ = little ? Data{'I', 'I'} : Data{'M', 'M'};
        U16(42);
        U32(8);
    }
    Tiff& U16(std::uint32_t v) {
        Put(v, 2);
        return *this;
    }
    Tiff& U32(std::uint32_t v) {
        Put(v, 4);
        return *this;
    }
    // One IFD entry with a value that fits its field.
    Tiff& Entry(std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
        // An entry takes 12 bytes. A SHORT (type 3) sits in the first two bytes of the four-byte
        // value field in both byte orders, hence the padding after it. Written as a big-endian
        // U32, a 6 would be 00 00 00 06 and would read back as the SHORT 0.
        U16(tag).U16(type).U32(count);
        return type == 3 ? U16(value).U16(0) : U32(value);
    }
    Data& Bytes() { return bytes_; }

  private:
    // Appends the low n bytes of v. For 0x0112 and n = 2, little-endian gives 12 01 and big-endian
    // 01 12.
    void Put(std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(v >> 8 * (little_ ? i : n - 1 - i)));
    }
    bool little_;
    Data bytes_;
};

// Offsets inside the TIFF structure count from behind these six bytes, not from the start of the
// segment.
Data ExifBody(const Data& tiff) {
    Data body = {'E', 'x', 'i', 'f', 0, 0};
    body.insert(body.end(), tiff.begin(), tiff.end());
    return body;
}

// An APP1 "Exif" segment holding only IFD0 with the orientation tag.
Data ExifSegment(int orientation, bool little) {
    // The value is not checked, so that the cases below can also write 0 and 9. The closing zero
    // says that no further IFD follows.
    Tiff tiff(little);
    tiff.U16(1).Entry(0x0112, 3, 1, static_cast<std::uint32_t>(orientation)).U32(0);
    return Segment(0xE1, ExifBody(tiff.Bytes()));
}

// Offset 2 is right behind the start marker, so this segment comes before every one the file
// already has.
Data WithOrientation(const Data& jpeg, int orientation, bool little = true) {
    return InsertAt(jpeg, 2, ExifSegment(orientation, little));
}

// A JPEG of one 8x8 block per component, every sample of component i being samples[i], coded
// with a quantisation of 1 and DC terms only, so that it decodes to exactly those samples.
Data FlatJpeg(const Data& samples, bool adobe) {
    // The components are numbered from 1 to n and share the same tables. One interleaved scan
    // holds one block of each.
    const auto n = static_cast<std::uint8_t>(samples.size());
    Data jpeg = {0xFF, 0xD8};
    auto add = [&](const Data& bytes) { jpeg.insert(jpeg.end(), bytes.begin(), bytes.end()); };
    // With four components, transform 0 means plain CMYK rather than YCCK, so the samples reach
    // the decoder's CMYK step unchanged.
    if (adobe)
        add(Segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0}));  // transform 0
    // The first byte selects 8-bit entries and table 0; the 64 ones after it leave the
    // coefficients unscaled.
    Data dqt(65, 1);
    dqt[0] = 0;
    add(Segment(0xDB, dqt));
    // Sample precision, height, width and number of components. Each component then gets its
    // number, 1x1 sampling and quantisation table 0.
    Data sof = {8, 0, 8, 0, 8, n};
    for (std::uint8_t i = 1; i <= n; ++i) sof.insert(sof.end(), {i, 0x11, 0});
    add(Segment(0xC0, sof));
    // Huffman codes of one length are handed out in order, so category s gets the 4-bit code s
    // itself. That is why the loop below can write the category as its own code. Twelve codes
    // cover categories 0 to 11, enough for DC values from -1024 to 1016.
    Data dht = {0x00, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // DC: 12 codes of 4 bits
    for (std::uint8_t s = 0; s < 12; ++s) dht.push_back(s);
    // A single AC code of one bit, 0, that means "no more coefficients in this block".
    dht.insert(dht.end(), {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});  // AC: EOB
    add(Segment(0xC4, dht));
    Data sos = {n};
    for (std::uint8_t i = 1; i <= n; ++i) sos.insert(sos.end(), {i, 0x00});
    // The scan covers coefficients 0 to 63 in full precision, as a sequential file must.
    sos.insert(sos.end(), {0, 63, 0});
    add(Segment(0xDA, sos));
    std::uint32_t bits = 0;
    int count = 0;
    // Writes the low bits of the value, highest first, and collects them into bytes. The bits left
    // over stay in the two variables above until the next call.
    auto put = [&](std::uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            bits = bits << 1 | ((value >> i) & 1);
            if (++count == 8) {
                jpeg.push_back(static_cast<std::uint8_t>(bits));
                // Inside scan data an FF byte has to be followed by 00, or a decoder would take it
                // for the start of a marker.
                if (jpeg.back() == 0xFF)
                    jpeg.push_back(0);
                bits = 0;
                count = 0;
            }
        }
    };
    for (const std::uint8_t sample : samples) {
        // Samples are shifted by 128 before the transform, and the DC term of a flat 8x8 block is
        // 8 times its value. DC terms are coded as differences from the component's previous
        // block; with one block each, the difference is the value itself.
        const int dc = 8 * (sample - 128);
        // The category is the number of bits the magnitude needs. Sample 77 gives 8 * (77 - 128) =
        // -408, which needs 9; sample 128 gives 0, category 0 and no further bits.
        int category = 0;
        while ((dc < 0 ? -dc : dc) >> category) ++category;
        put(static_cast<std::uint32_t>(category), 4);
        // Negative values are stored as value + 2^category - 1, which leaves their top bit 0. For
        // -408 in category 9 that is 103, or 001100111. With its code 1001 before it and the end
        // bit 0 after it, the block takes 14 bits.
        if (category > 0)
            put(static_cast<std::uint32_t>(dc >= 0 ? dc : dc + (1 << category) - 1), category);
        put(0, 1);  // end of block
    }
    // The last byte is filled up with ones, as the format asks. Sample 77 alone leaves six bits
    // over, so two ones follow and the scan data is 93 3B.
    if (count > 0)
        put(0xFF, 8 - count);
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

// --- The test pictures -----------------------------------------------------------------------

struct TestdataCase {
    const char* file;
    int width, height;  // upright
    int orientation;    // the file's EXIF orientation
};

class JpegTestdata : public testing::TestWithParam<TestdataCase> {};

TEST_P(JpegTestdata, DecodesToDjpegsPixelsStoodUpright) {
    SCENARA_REQUIRE_TOOL("djpeg");
    const TestdataCase& c = GetParam();
    const std::string path = TestFile(std::string("jpeg/") + c.file);
    const Picture picture = DecodeJpeg(AsBytes(ReadFile(path)));
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_TRUE(SamePixels(picture, Orient(Djpeg(path), c.orientation)));
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegTestdata,
    testing::Values(TestdataCase{"testorig.jpg", 227, 149, 1},
                    TestdataCase{"testimgint.jpg", 227, 149, 1},  // progressive
                    TestdataCase{"testimgari.jpg", 227, 149, 1},  // arithmetic coding
                    TestdataCase{"flower2.jpg", 300, 225, 1},     // Adobe YCbCr, restart markers
                    TestdataCase{"hopper_orientation_6.jpg", 128, 128, 6},
                    TestdataCase{"pil_sample_cmyk.jpg", 100, 100, 1}),  // Adobe YCCK
    [](const testing::TestParamInfo<TestdataCase>& param) { return TestNameOf(param.param.file); });

// Damaged test pictures: each is a valid file with a few bytes added or taken away, and decodes
// to what that file does, as djpeg reads it.
struct DamagedCase {
    const char* file;
    std::size_t at;     // where the damage is
    std::size_t extra;  // stray bytes there, to be taken away
    Data missing;       // bytes taken away there, to be put back
    int width, height;
};

class JpegDamagedTestdata : public testing::TestWithParam<DamagedCase> {};

TEST_P(JpegDamagedTestdata, DecodesToThePixelsOfTheFileItWasMadeFrom) {
    const DamagedCase& c = GetParam();
    const Data damaged = ReadFile(TestFile(std::string("jpeg/") + c.file));
    ASSERT_LE(c.at + c.extra, damaged.size());
    Data repaired = damaged;
    repaired.erase(repaired.begin() + static_cast<std::ptrdiff_t>(c.at),
                   repaired.begin() + static_cast<std::ptrdiff_t>(c.at + c.extra));
    repaired = InsertAt(repaired, c.at, c.missing);
    const Picture picture = Decode(damaged);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    SCENARA_REQUIRE_TOOL("djpeg");
    Scratch scratch;
    EXPECT_TRUE(SamePixels(picture, scratch.Djpeg(repaired)));  // which exits 0: no warning
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegDamagedTestdata,
    testing::Values(
        // FF 00 00 02 between the Adobe segment and the quantisation tables: no marker, no fill.
        DamagedCase{"jpeg_ff00_header.jpg", 21793, 4, {}, 300, 225},
        // "hello" between the comment and the quantisation tables.
        DamagedCase{"junk_jpeg_header.jpg", 81, 5, {}, 1024, 768},
        // A progressive file whose end-of-image marker lacks its second byte.
        DamagedCase{"truncated_jpeg.jpg", 6698, 0, {0xD9}, 100, 100}),
    [](const testing::TestParamInfo<DamagedCase>& param) { return TestNameOf(param.param.file); });

TEST(JpegDecoder, HopperIsStoredOnItsSide) {
    SCENARA_REQUIRE_TOOL("djpeg");
    // The orientation case above means something only if the stored picture differs.
    const std::string path = TestFile("jpeg/hopper_orientation_6.jpg");
    const reference_tool::ToolPicture stored = Djpeg(path);
    ASSERT_TRUE(reference_tool::Given(stored));
    EXPECT_FALSE(SamePixels(DecodeJpeg(AsBytes(ReadFile(path))), stored));
}

// Decoded to cover screens, a picture comes at the fewest eighths of its size that still fill
// each of them without enlarging, stood upright, with djpeg's pixels at that scale; when no
// fewer than eight do, it does not come at all (the empty picture).
TEST(JpegDecoder, DecodedToCoverItComesAtTheFewestEighthsThatFill) {
    SCENARA_REQUIRE_TOOL("djpeg");
    const struct {
        const char* file;
        std::vector<ScreenSize> areas;
        int eighths;  // of the stored picture
        int width, height;
        int orientation;
    } cases[] = {
        {"flower2.jpg", {{100, 80}}, 3, 113, 85, 1},  // 100 / 300 > 2 / 8, 80 / 225 > 1 / 3
        {"flower2.jpg", {{37, 28}}, 1, 38, 29, 1},
        {"flower2.jpg", {{263, 100}}, 8, 0, 0, 1},                // 263 / 300 > 7 / 8
        {"flower2.jpg", {{1920, 1080}}, 8, 0, 0, 1},              // smaller than the screen
        {"flower2.jpg", {{100, 20}, {20, 120}}, 5, 188, 141, 1},  // each monitor covered
        {"flower2.jpg", {}, 8, 0, 0, 1},
        {"testorig.jpg", {{113, 50}}, 4, 114, 75, 1},
        {"hopper_orientation_6.jpg", {{30, 60}}, 4, 64, 64, 6},
        {"testimgint.jpg", {{56, 10}}, 2, 57, 38, 1},  // progressive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + std::string(" in ") + std::to_string(c.eighths) + " eighths");
        const std::string path = TestFile(std::string("jpeg/") + c.file);
        const Picture picture = DecodeJpegToCover(AsBytes(ReadFile(path)), c.areas);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        if (c.eighths == 8) {
            EXPECT_TRUE(picture.Empty());
            continue;
        }
        const reference_tool::ToolPicture reference =
            Orient(reference_tool::PictureOf(
                       reference_tool::RunTool("djpeg -pnm -scale " + std::to_string(c.eighths) +
                                               "/8 " + Quote(host_tools::ToolPath(path))),
                       ParseNetpbmText),
                   c.orientation);
        ASSERT_TRUE(reference_tool::Given(reference));
        EXPECT_TRUE(SamePixels(picture, reference));
    }
}

TEST(JpegDecoder, TwelveBitSamplesAreRefused) {
    // The format has them; the library is built for 8-bit samples.
    const std::string path = TestFile("jpeg/monkey12.jpg");
    EXPECT_EQ(FailureOf([&] { DecodeJpeg(AsBytes(ReadFile(path))); }), err::InvalidPicture);
}

// --- Every coding cjpeg writes ---------------------------------------------------------------

struct Coding {
    // Becomes part of the test's name, so it holds letters and digits only and must be unique in
    // the list.
    const char* name;
    // Appended to the shell command as it stands, so spaces separate the arguments.
    const char* options;
};

class JpegCodings : public testing::TestWithParam<Coding> {};

TEST_P(JpegCodings, DecodeToDjpegsPixels) {
    SCENARA_REQUIRE_TOOL("djpeg");
    SCENARA_REQUIRE_TOOL("cjpeg");
    const Data jpeg = Made("djpeg -pnm " + Quote(host_tools::ToolPath(kTestorig)) + " | cjpeg " +
                           GetParam().options);
    ASSERT_FALSE(jpeg.empty());
    Scratch scratch;
    EXPECT_TRUE(SamePixels(Decode(jpeg), scratch.Djpeg(jpeg)));
}

INSTANTIATE_TEST_SUITE_P(
    Cjpeg, JpegCodings,
    testing::Values(Coding{"Baseline", ""}, Coding{"Progressive", "-progressive"},
                    Coding{"Arithmetic", "-arithmetic"},
                    Coding{"ProgressiveArithmetic", "-progressive -arithmetic"},
                    Coding{"OptimisedHuffman", "-optimize"}, Coding{"Greyscale", "-grayscale"},
                    Coding{"GreyscaleProgressive", "-grayscale -progressive"},
                    Coding{"RgbWithoutTransform", "-rgb"}, Coding{"Sampling444", "-sample 1x1"},
                    Coding{"Sampling422", "-sample 2x1"}, Coding{"Sampling440", "-sample 1x2"},
                    Coding{"Sampling411", "-sample 4x1"},
                    // Sampling factors that TurboJPEG's header call has no name for.
                    Coding{"SamplingMixed", "-sample 2x2,1x2,1x1"},
                    Coding{"SamplingThreeWide", "-sample 3x1"},
                    Coding{"RestartEveryRow", "-restart 1"}, Coding{"Quality100", "-quality 100"},
                    Coding{"FloatEncoder", "-dct float -quality 30"}),
    [](const testing::TestParamInfo<Coding>& param) { return param.param.name; });

// --- EXIF orientation ------------------------------------------------------------------------

class JpegOrientation : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(JpegOrientation, MatchesImageMagicksAutoOrient) {
    SCENARA_REQUIRE_IMAGEMAGICK();
    const auto [orientation, little] = GetParam();
    const Data jpeg = WithOrientation(ReadFile(kTestorig), orientation, little);
    Scratch scratch;
    std::ofstream(scratch.Path(), std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()),
               static_cast<std::streamsize>(jpeg.size()));
    const reference_tool::ToolPicture upright = Magick(scratch.Path(), "-auto-orient");
    EXPECT_TRUE(SamePixels(Decode(jpeg), upright));
    EXPECT_EQ(upright.width, orientation >= 5 ? 149 : 227);
}

// Range leaves out its end, so this gives 1 to 8, each in both byte orders: 16 tests.
INSTANTIATE_TEST_SUITE_P(AllEight, JpegOrientation,
                         testing::Combine(testing::Range(1, 9), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<int, bool>>& param) {
                             return "Orientation" + std::to_string(std::get<0>(param.param)) +
                                    (std::get<1>(param.param) ? "Intel" : "Motorola");
                         });

// The in-place turn works in bands of rows, as many as 4 MB hold: one band for small pictures;
// for wide ones several, whole or with rows left over.
class JpegOrientationSizes : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(JpegOrientationSizes, EveryOrientationTurnsTheStoredPicture) {
    SCENARA_REQUIRE_TOOL("cjpeg");
    const auto [w, h] = GetParam();
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ppm += {static_cast<char>(x * 255 / w), static_cast<char>(y * 255 / h),
                    static_cast<char>((x * 13 + y * 7) % 256)};
    Scratch scratch;
    std::ofstream(scratch.Path(), std::ios::binary) << ppm;
    const Data jpeg = Made("cjpeg -quality 95 " + Quote(host_tools::ToolPath(scratch.Path())));
    ASSERT_FALSE(jpeg.empty());
    const Picture stored = Decode(jpeg);
    ASSERT_EQ(stored.width, w);
    ASSERT_EQ(stored.height, h);
    for (int orientation = 1; orientation <= 8; ++orientation)
        EXPECT_TRUE(
            SamePixels(Decode(WithOrientation(jpeg, orientation)), Orient(stored, orientation)))
            << "orientation " << orientation;
}

// With 4 MB as 4 << 20 bytes and four bytes a pixel, a band holds 116 rows of width 9000, 52 of
// width 20000 and 209 of width 5000. Heights 300, 53 and 211 then leave 68, 1 and 2 rows over. The
// single rows, columns and the single pixel are the smallest shapes a turn can meet.
INSTANTIATE_TEST_SUITE_P(
    Sizes, JpegOrientationSizes,
    testing::Values(std::pair{37, 41}, std::pair{64, 48}, std::pair{48, 64}, std::pair{1, 40},
                    std::pair{40, 1}, std::pair{31, 62}, std::pair{30, 7}, std::pair{96, 96},
                    std::pair{1, 1}, std::pair{250, 3}, std::pair{9000, 300}, std::pair{65500, 37},
                    std::pair{20000, 53}, std::pair{5000, 211}),
    [](const testing::TestParamInfo<std::pair<int, int>>& param) {
        return std::to_string(param.param.first) + "x" + std::to_string(param.param.second);
    });

struct ExifCase {
    const char* name;
    // Receives the untouched file and returns a changed copy.
    std::function<Data(const Data&)> patch;  // of testorig.jpg
    int orientation;                         // the one that must be applied
};

Data AfterSoi(const Data& jpeg, const Data& segment) {
    return InsertAt(jpeg, 2, segment);
}

// The callback writes the directory behind the TIFF header. The segment length is worked out
// afterwards, so the segment is well formed however broken the directory inside it is.
Data TiffSegment(bool little, const std::function<void(Tiff&)>& write) {
    Tiff tiff(little);
    write(tiff);
    return Segment(0xE1, ExifBody(tiff.Bytes()));
}

const ExifCase kExifCases[] = {
    {"TagAfterOtherEntries",
     [](const Data& j) {
         // The reader has to step over two entries of 12 bytes: the directory starts at 8, its
         // count takes two bytes, and the orientation entry begins at 34.
         return AfterSoi(j, TiffSegment(false, [](Tiff& t) {
                             t.U16(3).Entry(0x010F, 2, 4, 0).Entry(0x0110, 2, 4, 0);
                             t.Entry(0x0112, 3, 1, 8).U32(0);
                         }));
     },
     8},
    {"LongValue",
     [](const Data& j) {
         // A LONG (type 4) is accepted too. The structure ends right behind the entry, without the
         // offset of a next IFD, and that must not matter.
         return AfterSoi(j, TiffSegment(true, [](Tiff& t) { t.U16(1).Entry(0x0112, 4, 1, 6); }));
     },
     6},
    {"TextValue",
     [](const Data& j) {
         // The value field holds 6, so a reader that ignored the type would turn the picture.
         return AfterSoi(j, TiffSegment(true, [](Tiff& t) { t.U16(1).Entry(0x0112, 2, 1, 6); }));
     },
     1},
    {"TwoValues",
     [](const Data& j) {
         // An orientation is one value; a count of 2 makes the entry malformed although its first
         // value would be valid.
         return AfterSoi(j, TiffSegment(true, [](Tiff& t) { t.U16(1).Entry(0x0112, 3, 2, 6); }));
     },
     1},
    {"ValueZero", [](const Data& j) { return WithOrientation(j, 0); }, 1},
    {"ValueNine", [](const Data& j) { return WithOrientation(j, 9); }, 1},
    {"IfdPastTheSegment",
     [](const Data& j) {
         // The offset is 0xFFFFFFF0, so close to the top of 32 bits that adding 16 to it wraps
         // round to 0. A bounds check done by such a sum would let it pass.
         Data tiff = {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0xFF};
         return AfterSoi(j, Segment(0xE1, ExifBody(tiff)));
     },
     1},
    {"IfdOffsetAtTheLastByte",
     [](const Data& j) {
         // Nine bytes in all. Offset 8 lies inside the data, but the entry count needs bytes 8 and
         // 9, and only the first is there.
         Data tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0};
         return AfterSoi(j, Segment(0xE1, ExifBody(tiff)));
     },
     1},
    {"EntryCountPastTheSegment",
     [](const Data& j) {
         // The count promises 65535 entries and two follow, so the walk has to stop at the end of
         // the data. Both carry the value 6 under other tags, which must not be taken for an
         // orientation.
         return AfterSoi(j, TiffSegment(true, [](Tiff& t) {
                             t.U16(0xFFFF).Entry(0x0100, 3, 1, 6).Entry(0x0101, 3, 1, 6);
                         }));
     },
     1},
    {"EntryCutShort",
     [](const Data& j) {
         // Tag, type and half of the count: 6 of an entry's 12 bytes.
         return AfterSoi(j, TiffSegment(true, [](Tiff& t) { t.U16(1).U16(0x0112).U16(3).U16(1); }));
     },
     1},
    {"WrongTiffMagic",
     [](const Data& j) {
         // A complete little-endian directory with orientation 6, in which only the 43 is wrong.
         Data tiff = {'I', 'I', 43, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0};
         return AfterSoi(j, Segment(0xE1, ExifBody(tiff)));
     },
     1},
    {"UnknownByteOrder",
     [](const Data& j) {
         // Read as little-endian, the rest would be a valid orientation 6, so the mixed letters
         // alone must rule it out.
         Data tiff = {'I', 'M', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0};
         return AfterSoi(j, Segment(0xE1, ExifBody(tiff)));
     },
     1},
    {"TiffHeaderCutShort",
     [](const Data& j) {
         // Five of the header's eight bytes; the offset of IFD0 is cut after its first byte.
         return AfterSoi(j, Segment(0xE1, ExifBody({'I', 'I', 42, 0, 8})));
     },
     1},
    {"ExifWithoutTiff", [](const Data& j) { return AfterSoi(j, Segment(0xE1, ExifBody({}))); }, 1},
    {"OnlyInTheThumbnailsIfd",
     [](const Data& j) {
         return AfterSoi(j, TiffSegment(true, [](Tiff& t) {
                             // IFD0 starts at 8 and takes 2 bytes for the count, 12 for the entry
                             // and 4 for this offset, which puts the next directory at 26.
                             t.U16(1).Entry(0x0100, 3, 1, 1).U32(26);  // IFD1 at 26
                             t.U16(1).Entry(0x0112, 3, 1, 6).U32(0);
                         }));
     },
     1},
    {"AfterAnXmpSegment",
     [](const Data& j) {
         const std::string xmp = "http://ns.adobe.com/xap/1.0/";
         Data body(xmp.begin(), xmp.end());
         body.push_back(0);
         // The outer call inserts last and so ends up first in the file. Both segments use marker
         // E1, so the reader must tell them apart by their opening bytes and go on after the XMP
         // one.
         return AfterSoi(AfterSoi(j, ExifSegment(6, true)), Segment(0xE1, body));
     },
     6},
    {"FirstOfTwoExifSegments",
     [](const Data& j) {
         // The segment with 3 is inserted last and therefore stands first. The two differ in byte
         // order as well, so nothing may be carried over from one to the other.
         return AfterSoi(AfterSoi(j, ExifSegment(6, true)), ExifSegment(3, false));
     },
     3},
    {"AmongTheTablesBeforeTheScan",
     [](const Data& j) { return InsertAt(j, FindMarker(j, 0xDA), ExifSegment(5, false)); }, 5},
    {"StrayBytesAndNoExif",
     [](const Data& j) {
         // The two FF bytes run into the FF of the next marker, where they count as fill bytes.
         return AfterSoi(j, Data{'j', 'u', 'n', 'k', 0xFF, 0xFF});
     },
     1},
    {"StrayBytesBeforeIt",
     [](const Data& j) {
         // Nothing here looks like a marker, so the search for the next FF has to carry on to the
         // segment behind it.
         Data junk = {'j', 'u', 'n', 'k'};
         Data segment = ExifSegment(7, true);
         junk.insert(junk.end(), segment.begin(), segment.end());
         return AfterSoi(j, junk);
     },
     7},
    {"AfterTheEndOfImage",
     [](const Data& j) {
         // The segment is well formed, but it follows the picture's end and no longer belongs to
         // it.
         Data jpeg = j;
         const Data segment = ExifSegment(6, true);
         jpeg.insert(jpeg.end(), segment.begin(), segment.end());
         return jpeg;
     },
     1},
};

class JpegExif : public testing::TestWithParam<ExifCase> {};

TEST_P(JpegExif, AppliesOnlyAWellFormedOrientation) {
    SCENARA_REQUIRE_TOOL("djpeg");
    const Data jpeg = GetParam().patch(ReadFile(kTestorig));
    EXPECT_TRUE(SamePixels(Decode(jpeg), Orient(Djpeg(kTestorig), GetParam().orientation)));
}

INSTANTIATE_TEST_SUITE_P(Segments, JpegExif, testing::ValuesIn(kExifCases),
                         [](const testing::TestParamInfo<ExifCase>& param) {
                             return param.param.name;
                         });

// --- Truncated files ---------------------------------------------------------------------------

// A file cut short keeps the rows decoded before the cut, exactly as the whole file has them.
// After them, what libjpeg makes of the missing data: in a Huffman-coded sequential file, blocks
// of nothing, mid grey, but for the row of blocks where the cut came (16 rows of the picture, 8
// of chroma) and the row on each side of it that smooth upsampling blends with it; in a
// progressive one, the picture as its earlier scans draw it; an arithmetic decoder reads on in
// the zeros it is given, which the format leaves undefined and this test does not state.
struct TruncatedCase {
    const char* name;
    const char* options;  // of cjpeg
    int percent;          // of the file kept
    int keptRows;         // at least that many rows are the whole file's
    bool greyAfter;       // mid grey from 18 rows after the kept ones
    double nearness;      // when not 0: the mean difference from the whole picture per sample is
                          // at most this part of mid grey's
};

class JpegTruncated : public testing::TestWithParam<TruncatedCase> {};

TEST_P(JpegTruncated, KeepsTheRowsReadBeforeTheCut) {
    SCENARA_REQUIRE_TOOL("djpeg");
    SCENARA_REQUIRE_TOOL("cjpeg");
    const TruncatedCase& c = GetParam();
    const Data whole =
        Made("djpeg -pnm " + Quote(host_tools::ToolPath(kTestorig)) + " | cjpeg " + c.options);
    ASSERT_FALSE(whole.empty());
    Scratch scratch;
    const reference_tool::ToolPicture complete = scratch.Djpeg(whole);
    ASSERT_TRUE(reference_tool::Given(complete));
    ASSERT_TRUE(SamePixels(Decode(whole), complete));
    const Data cut(whole.begin(),
                   whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * c.percent / 100));
    const Picture picture = Decode(cut);
    ASSERT_EQ(picture.width, complete.width);
    ASSERT_EQ(picture.height, complete.height);
    const std::size_t rowLength = static_cast<std::size_t>(picture.width);
    auto row = [&](const Picture& p, int y) {
        return std::vector<std::uint32_t>(
            p.pixels.begin() + static_cast<std::ptrdiff_t>(y * rowLength),
            p.pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowLength));
    };
    int kept = 0;
    while (kept < picture.height && row(picture, kept) == row(complete, kept)) ++kept;
    EXPECT_GE(kept, c.keptRows);
    if (c.greyAfter) {
        for (int y = kept + 18; y < picture.height; ++y)
            EXPECT_EQ(row(picture, y), std::vector<std::uint32_t>(rowLength, 0xFF808080u))
                << "row " << y << ", " << kept << " rows kept";
    }
    if (c.nearness > 0) {
        double difference = 0, grey = 0;
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            for (int shift = 0; shift < 24; shift += 8) {
                const int got = static_cast<int>(picture.pixels[i] >> shift & 255);
                const int want = static_cast<int>(complete.pixels[i] >> shift & 255);
                difference += std::abs(got - want);
                grey += std::abs(128 - want);
            }
        }
        EXPECT_LE(difference, c.nearness * grey);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, JpegTruncated,
    testing::Values(TruncatedCase{"Baseline30", "", 30, 22, true, 0},
                    TruncatedCase{"Baseline60", "", 60, 44, true, 0},
                    TruncatedCase{"Baseline99", "", 99, 128, true, 0},
                    // Every row is drawn by the first scans, the later ones sharpen it.
                    TruncatedCase{"Progressive30", "-progressive", 30, 0, false, 0.25},
                    TruncatedCase{"Progressive60", "-progressive", 60, 0, false, 0.15},
                    // Within the last scan.
                    TruncatedCase{"Progressive99", "-progressive", 99, 128, false, 0.01},
                    TruncatedCase{"Arithmetic30", "-arithmetic", 30, 22, false, 0},
                    TruncatedCase{"Arithmetic60", "-arithmetic", 60, 44, false, 0},
                    TruncatedCase{"Arithmetic99", "-arithmetic", 99, 128, false, 0}),
    [](const testing::TestParamInfo<TruncatedCase>& param) { return param.param.name; });

// Needs no reference tools, because the expected colour is known: a block without any coefficients
// gives 128 in every component, and Y, Cb and Cr of 128 make the RGB value 808080.
TEST(JpegDecoder, RowsNeverReachedInASequentialFileAreMidGrey) {
    const Data whole = ReadFile(kTestorig);
    const Picture picture = Decode(Data(whole.begin(), whole.begin() + 2000));
    ASSERT_EQ(picture.height, 149);
    for (int x = 0; x < picture.width; ++x) EXPECT_EQ(picture.At(x, 148), 0xFF808080u) << x;
}

// TurboJPEG reports an error that follows a warning as a warning, whatever it left undecoded:
// here a progressive file with stray bytes in its header and a second start of image between
// its scans, which ends the decode before any row. What it never reached is transparent black,
// decoded as pixels or as bitmap rows.
TEST(JpegDecoder, RowsADecodeStoppedAfterAWarningNeverReachedAreTransparentBlack) {
    const Data whole = ReadFile(TestFile("jpeg/truncated_jpeg.jpg"));
    const std::size_t tables = FindMarker(whole, 0xC4);
    std::size_t scan = 0;
    for (int i = 0; i < 3; ++i) scan = FindMarker(whole, 0xDA, scan + 1);
    Data damaged(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(tables));
    damaged.insert(damaged.end(), {0x00, 0x01});  // "extraneous bytes before marker"
    damaged.insert(damaged.end(), whole.begin() + static_cast<std::ptrdiff_t>(tables),
                   whole.begin() + static_cast<std::ptrdiff_t>(scan));
    damaged.insert(damaged.end(), {0xFF, 0xD8});  // "two SOI markers"
    damaged.insert(damaged.end(), whole.begin() + static_cast<std::ptrdiff_t>(scan), whole.end());
    for (const Picture& picture : {Decode(damaged), DecodeJpegToRows(AsBytes(damaged))}) {
        ASSERT_EQ(picture.width, 100);
        ASSERT_EQ(picture.height, 100);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                ASSERT_EQ(picture.At(x, y), 0u) << x << ", " << y;
    }
}

TEST(JpegDecoder, AFileCutBeforeItsFirstScanIsInvalid) {
    const Data whole = ReadFile(kTestorig);
    // The lengths end behind the start marker, among the early segments, right before the scan
    // header and inside it. Even for one component that header takes 10 bytes with its marker, so
    // 8 are never enough.
    for (const std::size_t length : {std::size_t{2}, std::size_t{20}, std::size_t{100},
                                     FindMarker(whole, 0xDA), FindMarker(whole, 0xDA) + 8}) {
        EXPECT_EQ(
            FailureOf([&] {
                Decode(Data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
            }),
            err::InvalidPicture)
            << length << " bytes";
    }
}

TEST(JpegDecoder, WhatIsNoJpegIsInvalid) {
    const std::string text = "Hello, this is not a picture at all.";
    for (const Data& data : {Data{}, Data{0xFF, 0xD8}, Data{0xFF, 0xD8, 0xFF, 0xD9},
                             Data(text.begin(), text.end()), ReadFile(TestFile("gif/fire.gif"))}) {
        EXPECT_EQ(FailureOf([&] { Decode(data); }), err::InvalidPicture) << data.size() << " bytes";
    }
    // A view with a null pointer is tested apart, because an empty vector need not give one.
    EXPECT_EQ(FailureOf([] { DecodeJpeg({nullptr, 0}); }), err::InvalidPicture);
}

// --- CMYK ---------------------------------------------------------------------------------------

struct CmykCase {
    // Listed in component order, which is also the order FlatJpeg writes them in.
    Data stored;  // c, m, y, k as the file holds them
    bool adobe;   // whether an Adobe segment says they are inverted
    // Without alpha; the test adds the opaque FF on top.
    std::uint32_t rgb;
};

TEST(JpegDecoder, CmykIsComposedByTheAdobeConvention) {
    SCENARA_REQUIRE_TOOL("djpeg");
    const CmykCase cases[] = {
        // Inverted: the stored values are the inks' complements, darkened by black's.
        {{200, 100, 50, 150}, true, 0x763B1D},
        {{255, 255, 255, 255}, true, 0xFFFFFF},
        {{255, 255, 255, 0}, true, 0x000000},
        // Without the segment the values are the inks themselves.
        {{200, 100, 50, 150}, false, 0x174054},
        {{0, 0, 0, 0}, false, 0xFFFFFF},
        {{0, 255, 255, 0}, false, 0xFF0000},
    };
    Scratch scratch;
    for (const CmykCase& c : cases) {
        const Data jpeg = FlatJpeg(c.stored, c.adobe);
        const Picture picture = Decode(jpeg);
        ASSERT_EQ(picture.width, 8);
        EXPECT_EQ(picture.At(3, 5), 0xFF000000u | c.rgb) << std::hex << c.rgb;
        // djpeg always takes CMYK as inverted, so it agrees where the segment says so.
        if (c.adobe) {
            EXPECT_TRUE(SamePixels(picture, scratch.Djpeg(jpeg)));
        }
    }
}

TEST(JpegDecoder, FlatBlocksDecodeToTheirSamples) {
    SCENARA_REQUIRE_TOOL("djpeg");
    // The hand-made file the CMYK cases rest on, read as greyscale and as YCbCr.
    EXPECT_EQ(Decode(FlatJpeg({77}, false)).At(7, 7), 0xFF4D4D4Du);
    Scratch scratch;
    const Data ycc = FlatJpeg({90, 140, 200}, false);
    EXPECT_TRUE(SamePixels(Decode(ycc), scratch.Djpeg(ycc)));
}

// --- Size ---------------------------------------------------------------------------------------

Data WithFrameSize(const Data& jpeg, int width, int height) {
    Data patched = jpeg;
    // Behind the two marker bytes come two of length and one of precision, so the height is at 5
    // and the width at 7, both big-endian. A height of 2730 becomes 0A AA. Only a baseline file
    // has marker C0.
    const std::size_t sof = FindMarker(jpeg, 0xC0);
    patched[sof + 5] = static_cast<std::uint8_t>(height >> 8);
    patched[sof + 6] = static_cast<std::uint8_t>(height);
    patched[sof + 7] = static_cast<std::uint8_t>(width >> 8);
    patched[sof + 8] = static_cast<std::uint8_t>(width);
    return patched;
}

TEST(JpegDecoder, HeadersClaimingTooMuchFailWithOutOfMemoryAtOnce) {
    const Data testorig = ReadFile(kTestorig);
    // For 13000 by 13000 there are 1625 * 1625 = 2640625 blocks in a full-size component, about
    // 330 KB at one bit each.
    const struct {
        int width, height;
    } claims[] = {
        {65535, 65535},  // beyond the pixel limit, and beyond what libjpeg reads
        {65500, 65500},  // beyond the pixel limit
        {13000, 13000},  // within it, but 5 KB cannot hold even one bit per 8x8 block
        {65535, 2730},   // just within the limit
    };
    for (const auto& claim : claims) {
        const Data jpeg = WithFrameSize(testorig, claim.width, claim.height);
        int number = 0;
        // PeakGrowth returns the memory figure, so the error number comes out through the captured
        // variable.
        const long growth = PeakGrowth([&] { number = FailureOf([&] { Decode(jpeg); }); });
        EXPECT_EQ(number, err::OutOfMemory) << claim.width << "x" << claim.height;
        // A negative figure means that the peak could not be measured. The error number is checked
        // all the same.
        if (growth >= 0) {
            // The raster for 13000 by 13000 alone would take 676 MB at four bytes a pixel, so 8 MB
            // shows that the refusal comes before it is filled.
            EXPECT_LT(growth, 8L << 20) << claim.width << "x" << claim.height;
        }
    }
}

TEST(JpegDecoder, SmallFilesOfLargeFlatPicturesAreNoLies) {
    SCENARA_REQUIRE_IMAGEMAGICK();
    SCENARA_REQUIRE_TOOL("cjpeg");
    // The size check must not refuse real files that compress extremely well: a flat grey
    // picture in one component, optimised, comes within a factor of two of one bit per block;
    // arithmetic coding holds any size in a few hundred bytes.
    for (const char* options : {"-optimize", "-optimize -progressive", "-optimize -grayscale",
                                "-optimize -progressive -grayscale", "-arithmetic",
                                "-arithmetic -progressive -grayscale"}) {
        const Data jpeg = Made(Convert() + " -size 2000x1500 xc:gray40 ppm:- | cjpeg " + options);
        ASSERT_FALSE(jpeg.empty());
        const Picture picture = Decode(jpeg);
        ASSERT_EQ(picture.width, 2000) << options;
        EXPECT_EQ(picture.At(1999, 1499), 0xFF666666u)
            << options << ", " << jpeg.size() << " bytes";
    }
}

TEST(JpegDecoder, TurningAPictureUprightNeedsNoSecondRaster) {
    SCENARA_REQUIRE_IMAGEMAGICK();
    const Data stored = Made(Convert() + " -size 3000x2000 gradient:red-blue -quality 90 jpg:-");
    ASSERT_FALSE(stored.empty());
    const Data jpeg = WithOrientation(stored, 6);
    const long raster = 3000L * 2000 * 4;
    Picture picture;
    const long growth = PeakGrowth([&] { picture = Decode(jpeg); });
    if (growth < 0)
        GTEST_SKIP() << "the kernel cannot reset the peak resident size";
    EXPECT_EQ(picture.width, 2000);
    EXPECT_LT(growth, raster + (8L << 20));
}

}  // namespace
}  // namespace scenara::picture
