// The icon decoder: the test icons read as ImageMagick reads them, the entry it picks, PNG
// entries and their size limits, and damaged directories.
//
// The picture of an icon is its largest entry (width times height, from the entry's own header),
// of those the deepest (bits per pixel), of those the first listed. ImageMagick lists every
// entry as a frame; we compare with the frame of the largest size it reports, the first of them.

#include "platform/picture/Codecs.h"
#include "platform/picture/Dib.h"
#include "platform/picture/PictureFile.h"
#include "support/PictureTesting.h"

namespace scenara::picture_test {
namespace {

// The icon decoder with its PNG entries decoded by the linked PNG decoder.
Picture DecodeIco(picture::Bytes file) {
    return picture::DecodeIco(file, picture::icon::DecodePng);
}

// --- The test icons ---

class IcoFile : public testing::TestWithParam<std::string> {};

// The frame ImageMagick lists with the largest area, the first of those; or its failure.
std::optional<int> LargestFrame(const std::string& path, std::string* failure) {
    // The output is one line of width and height per frame, in file order, so the position of a
    // line is the frame number that is later handed to Magick.
    const reference_tool::ToolOutput listing =
        reference_tool::RunTool(reference_tool::ImageMagick().program + " " +
                                Quoted(host_tools::ToolPath(path)) + " -format '%w %h\\n' info:");
    std::istringstream in(listing.out);
    // best stays -1 until a frame is read, and that value is what marks failure below. bestArea
    // starts under zero so that the first frame listed is always taken.
    int w, h, index = 0, best = -1;
    long bestArea = -1;
    // A non-zero exit status skips the loop altogether, so output printed before the tool failed
    // is not used.
    while (listing.status == 0 && in >> w >> h) {
        // The strict comparison keeps the first of equal areas: 16x16, 32x32, 32x32 give 256,
        // 1024, 1024 and frame 1. Widening w first makes the product a long rather than an int.
        if (long{w} * h > bestArea) {
            bestArea = long{w} * h;
            best = index;
        }
        ++index;
    }
    if (best < 0)
        *failure = "no frames listed: " + listing.Describe();
    return best < 0 ? std::nullopt : std::optional(best);
}

// The frame compared with is chosen by area alone, while the decoder also weighs depth. An icon
// added to the folder therefore has to list the deepest of its largest entries first, or the two
// sides show different entries.
TEST_P(IcoFile, ReadsAsImageMagickReadsItsLargestEntry) {
    SCENARA_REQUIRE_IMAGEMAGICK();
    const std::string path = TestData("ico/" + GetParam());
    std::string failure;
    const std::optional<int> frame = LargestFrame(path, &failure);
    ASSERT_TRUE(frame) << failure;
    const reference_tool::ToolPicture want = Magick(path, *frame);
    ASSERT_TRUE(reference_tool::Given(want));
    // This goes through the file loader with the linked codecs, not through the DecodeIco helper
    // above, so recognising the file is tested along with decoding it.
    picture::PictureFileLoader loader{picture::LinkedCodecs()};
    EXPECT_EQ(Difference(loader.LoadPicture(path), want), "");
}

std::vector<std::string> TestIcons() {
    std::vector<std::string> names = FilesIn("ico", ".ico");
    // The bomb has to fail, so it cannot be compared with a reference picture; a test of its own
    // covers it. Any other .ico file in the folder becomes a case by itself.
    std::erase(names, "decompression_bomb.ico");
    return names;
}

INSTANTIATE_TEST_SUITE_P(Files, IcoFile, testing::ValuesIn(TestIcons()),
                         [](const testing::TestParamInfo<std::string>& file) {
                             // Dropping four characters removes the ".ico" that FilesIn was asked
                             // for.
                             return TestName(file.param.substr(0, file.param.size() - 4));
                         });

TEST(IcoFiles, TheDecompressionBombIsOutOfMemoryAtOnce) {
    const Bytes bomb = ReadBytes(TestData("ico/decompression_bomb.ico"));
    ASSERT_FALSE(bomb.empty());
    int error = 0;
    // The error is carried out of the measured lambda through a captured variable, as PeakGrowth
    // returns only the growth. When that could not be measured, the error is still checked and the
    // memory bound is skipped.
    const auto growth = PeakGrowth([&] { error = ErrorOf([&] { DecodeIco(View(bomb)); }); });
    EXPECT_EQ(error, err::OutOfMemory);
    if (growth) {
        EXPECT_LT(*growth, 16 << 20);
    }
}

TEST(IcoFiles, AllThere) {
    // A folder that is only partly there would otherwise just run fewer cases and still pass.
    EXPECT_GE(TestIcons().size(), 5u);
}

// --- Icons built here ---

// A PNG file of `pixels` (0xAARRGGBB) in the given libpng format, written with libpng.
Bytes Png(int width, int height, const std::vector<std::uint32_t>& pixels,
          png_uint_32 format = PNG_FORMAT_RGBA) {
    // libpng wants the bytes in the order red, green, blue, alpha, whatever the machine's byte
    // order: 0x80FF0000 becomes FF 00 00 80.
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t px : pixels) {
        rgba.push_back(static_cast<std::uint8_t>(px >> 16));
        rgba.push_back(static_cast<std::uint8_t>(px >> 8));
        rgba.push_back(static_cast<std::uint8_t>(px));
        rgba.push_back(static_cast<std::uint8_t>(px >> 24));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer the call only reports the size needed. The second call writes the file and
    // sets size to the bytes written, to which the vector is then trimmed.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
    out.resize(size);
    if (format != PNG_FORMAT_RGBA) {  // read back in the format asked for, and write that
        png_image other{};
        other.version = PNG_IMAGE_VERSION;
        EXPECT_TRUE(png_image_begin_read_from_memory(&other, out.data(), out.size()));
        // The format must be set between the two read calls: PNG_IMAGE_SIZE and the conversion in
        // png_image_finish_read both follow it. Width and height come from the file just written.
        other.format = format;
        // The size is in bytes, so a byte vector also holds the 16-bit format. It starts zeroed,
        // and that is the black on which pixels are composed when the format has no alpha.
        std::vector<std::uint8_t> converted(PNG_IMAGE_SIZE(other));
        EXPECT_TRUE(png_image_finish_read(&other, nullptr, converted.data(), 0, nullptr));
        // The same png_image now describes the picture to write, so flags set by the read must not
        // carry over.
        other.flags = 0;
        size = 0;
        EXPECT_TRUE(
            png_image_write_to_memory(&other, nullptr, &size, 0, converted.data(), 0, nullptr));
        out.assign(size, 0);
        EXPECT_TRUE(
            png_image_write_to_memory(&other, out.data(), &size, 0, converted.data(), 0, nullptr));
        out.resize(size);
    }
    return out;
}

std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
    // The CRC that PNG chunks use: it starts with all bits set, takes each byte in at the low end,
    // shifts right eight times and is inverted at the end.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// The PNG with its header claiming another size (and a CRC to match).
Bytes Resized(Bytes png, std::uint32_t width, std::uint32_t height) {
    // Eight bytes of signature, four of chunk length and four of chunk type put the width at 16
    // and the height at 20, most significant byte first: 10000 is stored as 00 00 27 10.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    // The CRC covers the chunk type and its 13 data bytes, 17 from offset 12, and is stored at 29.
    // Were it left stale, the header would be refused as damaged and the claimed size never
    // tested.
    const std::uint32_t crc = Crc32(&png[12], 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return png;
}

// One entry for Icon to write. Zero in length or offset means "the true value", so a directory
// that really says 0 cannot be built with it.
struct IconEntry {
    Bytes data;
    std::uint32_t length = 0;  // the directory's length; 0 for the data's own
    std::uint32_t offset = 0;  // the directory's offset; 0 for where the data goes
};

Bytes Icon(const std::vector<IconEntry>& entries, std::uint32_t type = 1) {
    Bytes out;
    Put16(out, 0);
    Put16(out, type);
    Put16(out, static_cast<std::uint32_t>(entries.size()));
    // The data starts after the 6-byte header and 16 bytes per entry: at 38 for two entries.
    std::uint32_t at = static_cast<std::uint32_t>(6 + 16 * entries.size());
    for (const IconEntry& e : entries) {
        out.insert(out.end(), {0, 0, 0, 0});  // width, height, colours, reserved: unused
        // Every entry is listed with 1 plane and 32 bits, whatever its data holds, so a decoder
        // that trusted the directory for size or depth would fail the tests of which entry is
        // picked.
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, e.length ? e.length : static_cast<std::uint32_t>(e.data.size()));
        Put32(out, e.offset ? e.offset : at);
        // The position moves on by the real size even when the entry states a false length or
        // offset, so the entries after it are still found.
        at += static_cast<std::uint32_t>(e.data.size());
    }
    for (const IconEntry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
    return out;
}

// An entry stored as a DIB with its AND mask, every pixel `colour`.
Bytes DibEntry(int width, int height, std::uint32_t bits, std::uint32_t colour) {
    Dib d;
    d.width = width;
    // The height in an icon's DIB header counts the colour rows and the mask rows together.
    d.height = 2 * height;
    d.bitCount = bits;
    if (bits <= 8) {
        // Index 0 is black and index 1 the colour asked for, so a decoder that misreads the
        // indexes shows black.
        d.palette = {0, colour};
        d.colorsUsed = 2;
    }
    for (int y = 0; y < height; ++y) {
        Bytes row;
        for (int x = 0; x < width; ++x) {
            if (bits == 32)
                Put32(row, 0xFF000000u | colour);
            else if (bits == 24)
                row.insert(row.end(), {static_cast<std::uint8_t>(colour),
                                       static_cast<std::uint8_t>(colour >> 8),
                                       static_cast<std::uint8_t>(colour >> 16)});
        }
        if (bits <= 8) {  // every pixel index 1
            // Index 1 repeated across a byte: eight 1s, four 01s, two 0001s, or a single 1.
            const std::uint8_t ones = bits == 1 ? 0xFF : bits == 2 ? 0x55 : bits == 4 ? 0x11 : 1;
            row.assign((width * bits + 7) / 8, ones);
        }
        // Rows are padded to a multiple of four bytes: 9 pixels of 24 bits take 27 bytes and are
        // stored in 28.
        row.resize((row.size() + 3) / 4 * 4, 0);
        d.pixels.insert(d.pixels.end(), row.begin(), row.end());
    }
    // The AND mask has one bit per pixel, in rows padded to 32 bits: 40 pixels take 8 bytes. Its
    // bits are all zero, which leaves every pixel opaque.
    d.pixels.insert(d.pixels.end(), static_cast<std::size_t>(height) * ((width + 31) / 32 * 4), 0);
    return d.Bytes_();
}

std::vector<std::uint32_t> Filled(int width, int height, std::uint32_t colour) {
    return std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, colour);
}

TEST(IcoEntries, TheLargestThenDeepestThenFirstEntryIsThePicture) {
    struct Case {
        const char* what;
        std::vector<Bytes> entries;
        int width, height;
        std::uint32_t colour;
    };
    // Each case gives the rule it tests something to overrule: 32x32 at 8 bits must beat 16x16 at
    // 32, and 9x9, with 81 pixels, must beat the wider 40x2 with 80.
    const std::vector<Case> cases = {
        {"the largest, listed last",
         {DibEntry(16, 16, 32, 0x111111), DibEntry(32, 32, 8, 0x222222)},
         32,
         32,
         0x222222},
        {"the same size, the deepest",
         {DibEntry(16, 16, 8, 0x111111), DibEntry(16, 16, 32, 0x222222),
          DibEntry(16, 16, 24, 0x333333)},
         16,
         16,
         0x222222},
        {"all alike, the first",
         {DibEntry(8, 8, 24, 0x111111), DibEntry(8, 8, 24, 0x222222)},
         8,
         8,
         0x111111},
        {"area, not width",
         {DibEntry(40, 2, 24, 0x111111), DibEntry(9, 9, 24, 0x222222)},
         9,
         9,
         0x222222},
        {"a PNG entry among bitmaps",
         {DibEntry(16, 16, 32, 0x111111), Png(20, 20, Filled(20, 20, 0xFF222222))},
         20,
         20,
         0x222222},
    };
    for (const Case& c : cases) {
        std::vector<IconEntry> entries;
        for (const Bytes& e : c.entries) entries.push_back({e});
        const Picture got = DecodeIco(View(Icon(entries)));
        EXPECT_EQ(Difference(got, MakePicture(c.width, c.height,
                                              Filled(c.width, c.height, 0xFF000000u | c.colour))),
                  "")
            << c.what;
    }
}

TEST(IcoEntries, EntriesThatCannotBeReadAreSkipped) {
    const Bytes good = DibEntry(4, 4, 24, 0x123456);
    const Bytes big = DibEntry(16, 16, 24, 0x654321);
    // The unreadable entry is listed first and is the larger, so it would win if it were
    // considered at all; a 4x4 result shows that it was passed over. Offset 2 lies within the 38
    // bytes of header and directory.
    const std::vector<std::pair<const char*, std::vector<IconEntry>>> cases = {
        {"offset past the end", {{big, 0, 0x7FFFFFF0}, {good}}},
        {"offset inside the directory", {{big, 0, 2}, {good}}},
        {"header too short to read", {{Bytes(big.begin(), big.begin() + 10)}, {good}}},
    };
    for (const auto& [what, entries] : cases) {
        EXPECT_EQ(
            Difference(DecodeIco(View(Icon(entries))), MakePicture(4, 4, Filled(4, 4, 0xFF123456))),
            "")
            << what;
    }
}

TEST(IcoEntries, AnEntryLongerThanTheFileIsReadAsFarAsItGoes) {
    const Bytes entry = DibEntry(4, 4, 24, 0x123456);
    // Only the length is false. The offset is the true one, 22, so all the data of the entry is in
    // the file.
    EXPECT_EQ(Difference(DecodeIco(View(Icon({{entry, 0x7FFFFFFF}}))),
                         MakePicture(4, 4, Filled(4, 4, 0xFF123456))),
              "");
}

TEST(IcoEntries, DamagedIconsAreInvalid) {
    const Bytes entry = DibEntry(4, 4, 24, 0x123456);
    Bytes cut = Icon({{entry}, {entry}});
    cut.resize(6 + 10);  // the directory ends inside its first entry
    struct Case {
        const char* what;
        Bytes file;
        int error;
    };
    // How much of the entry is left decides the error. With 8 bytes its header cannot be read and
    // there is no entry to pick; with 40 the header is read and the entry picked, but the rows it
    // claims are missing.
    const std::vector<Case> cases = {
        {"no entries", Icon({}), err::InvalidPicture},
        {"a cursor", Icon({{entry}}, 2), err::InvalidPicture},
        {"cut inside the directory", cut, err::InvalidPicture},
        {"only the reserved word", {0, 0}, err::InvalidPicture},
        {"no entry readable", Icon({{Bytes(entry.begin(), entry.begin() + 8)}}),
         err::InvalidPicture},
        {"rows claimed but not there", Icon({{Bytes(entry.begin(), entry.begin() + 40)}}),
         err::OutOfMemory},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { DecodeIco(View(c.file)); }), c.error) << c.what;
}

TEST(IcoPng, PngEntriesDecodeInEveryColourType) {
    std::vector<std::uint32_t> pixels;
    // With i up to 11 each channel stays below 256 (at most 220, 231, 255 and 33), so none spills
    // into the next. Alpha differs in every pixel and is 0 in the first, whose green must survive
    // in the RGBA case.
    for (std::uint32_t i = 0; i < 12; ++i)
        pixels.push_back((i * 20) << 24 | (i * 21) << 16 | (255 - i * 9) << 8 | i * 3);
    struct Case {
        const char* what;
        png_uint_32 format;
        // Null where converting the pixels to the format changes them; the expected picture is
        // then read back from the same PNG.
        std::function<std::uint32_t(std::uint32_t)> expect;
    };
    const std::vector<Case> cases = {
        {"RGBA", PNG_FORMAT_RGBA, [](std::uint32_t p) { return p; }},
        {"RGB", PNG_FORMAT_RGB, nullptr},
        {"grey", PNG_FORMAT_GRAY, nullptr},
        {"grey with alpha", PNG_FORMAT_GA, nullptr},
        {"16-bit RGBA", PNG_FORMAT_LINEAR_RGB_ALPHA, nullptr},
    };
    for (const Case& c : cases) {
        const Bytes png = Png(4, 3, pixels, c.format);
        const Picture got = DecodeIco(View(Icon({{png}})));
        std::optional<Picture> want;
        if (c.expect) {
            want = MakePicture(4, 3, {});
            for (std::uint32_t p : pixels) want->pixels.push_back(c.expect(p));
        } else {  // a file in another colour type: as libpng reads it in the test
            Scratch dir;
            WriteBytes(dir / "entry.png", png);
            want = ReadPng(dir / "entry.png");
        }
        ASSERT_TRUE(want);
        EXPECT_EQ(Difference(got, *want), "") << c.what;
    }
}

TEST(IcoPng, APalettePngEntryKeepsItsTransparentEntries) {
    // A colour map of RGBA entries: libpng writes PLTE and tRNS.
    const std::vector<std::uint8_t> colourMap = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0};
    // One byte per pixel, row by row. Index 1 takes the second entry of the map, 0, 255, 0, 128,
    // which is expected as 0x8000FF00.
    const std::vector<std::uint8_t> indexes = {0, 1, 2, 1, 0, 2};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 2;
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = 3;
    png_alloc_size_t size = 0;
    ASSERT_TRUE(
        png_image_write_to_memory(&image, nullptr, &size, 0, indexes.data(), 0, colourMap.data()));
    Bytes png(size);
    ASSERT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, indexes.data(), 0,
                                          colourMap.data()));
    png.resize(size);
    // Byte 25 is the header's colour type, after the width, height and bit depth. Without a
    // palette file the test would say nothing about transparent palette entries.
    ASSERT_EQ(png[25], PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(Difference(DecodeIco(View(Icon({{png}}))),
                         MakePicture(3, 2,
                                     {0xFFFF0000, 0x8000FF00, 0x00000000,  //
                                      0x8000FF00, 0xFFFF0000, 0x00000000})),
              "");
}

TEST(IcoPng, APngEntryClaimingMoreThanItsDataHoldsIsOutOfMemoryAtOnce) {
    const Bytes small = Png(2, 2, Filled(2, 2, 0xFF00FF00));
    // Even the smallest claim, 4000 x 4000, needs 64,000,000 bytes at four per pixel, far above
    // the bound below, so passing shows that the raster was not filled before the refusal.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {
        {10000, 10000}, {178956971, 1}, {0x7FFFFFFF, 0x7FFFFFFF}, {4000, 4000}};
    for (const auto& [w, h] : sizes) {
        const Bytes icon = Icon({{Resized(small, w, h)}});
        int error = 0;
        const auto growth = PeakGrowth([&] { error = ErrorOf([&] { DecodeIco(View(icon)); }); });
        EXPECT_EQ(error, err::OutOfMemory) << w << "x" << h;
        if (growth) {
            EXPECT_LT(*growth, 16 << 20) << w << "x" << h;
        }
    }
}

TEST(IcoPng, DamagedPngEntriesAreInvalid) {
    const Bytes png = Png(8, 8, Filled(8, 8, 0x80FF0000));
    Bytes badCrc = png;
    // The header's CRC takes up bytes 29 to 32.
    badCrc[30] ^= 0xFF;
    Bytes badData = png;
    // The file ends with 12 bytes of IEND, preceded by the 4-byte CRC of the pixel chunk, so 20
    // from the end is still in that chunk's data, which no longer matches its CRC.
    badData[png.size() - 20] ^= 0x55;  // inside the compressed data
    // Cutting 16 bytes takes away IEND and the pixel chunk's CRC; keeping 33 leaves the signature
    // and the header chunk alone. The last case claims just one row too many, and is expected to
    // be invalid where the huge claims above are out of memory.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"cut short", Bytes(png.begin(), png.end() - 16)},
        {"header CRC wrong", badCrc},
        {"pixels damaged", badData},
        {"no pixels", Bytes(png.begin(), png.begin() + 33)},
        {"too big a height for its 1 pixel", Resized(Png(1, 1, {0xFF000000}), 1, 2)},
    };
    for (const auto& [what, entry] : cases) {
        // A plain reference for the lambda to capture, as not every compiler accepts the capture
        // of a structured binding.
        const Bytes& damaged = entry;
        EXPECT_EQ(ErrorOf([&] { DecodeIco(View(Icon({{damaged}}))); }), err::InvalidPicture)
            << what;
    }
}

}  // namespace
}  // namespace scenara::picture_test
