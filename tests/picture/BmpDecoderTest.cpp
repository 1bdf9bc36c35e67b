// The bitmap decoder on files built field by field: every header size, depth and coding, and
// every size and offset a damaged file can lie about.

#include "support/PictureTesting.h"

namespace scenara::picture_test {
namespace {

using picture::DecodeBmp;
using picture::DecodeDib;

// Colours are 0xRRGGBB with no alpha; Opaque adds it for the expected pictures. C0 to C3 below
// repeat these four values by hand, so a change here must be made there as well.
const std::vector<std::uint32_t> kPalette = {0x102030, 0x405060, 0x708090, 0xA0B0C0};

std::uint32_t Opaque(std::uint32_t rgb) {
    return 0xFF000000u | rgb;
}

// Rows of palette indexes (top row first) packed at `bits` per pixel, bottom row first unless
// `topDown`, each row padded to 4 bytes.
Bytes PackIndexes(const std::vector<std::vector<unsigned>>& rows, unsigned bits, bool topDown) {
    // An index must fit in `bits`: a larger one would spill into the pixel to its left, which is
    // why a caller with shallow depths clamps its indexes first.
    Bytes out;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const auto& row = rows[topDown ? n : rows.size() - 1 - n];
        // Rounds the row's bits up to whole 32-bit words: three 4-bit pixels are 12 bits, (12 +
        // 31) / 32 = 1 word, 4 bytes; five 8-bit pixels are 40 bits, 2 words, 8 bytes.
        Bytes packed((row.size() * bits + 31) / 32 * 4, 0);
        for (std::size_t x = 0; x < row.size(); ++x) {
            const std::size_t bit = x * bits;
            // The leftmost pixel takes the highest bits of its byte. At 4 bits, pixel 0 is shifted
            // by 8 - 4 - 0 = 4 and pixel 1 by 8 - 4 - 4 = 0, so indexes 1 and 2 pack to 0x12.
            packed[bit / 8] =
                static_cast<std::uint8_t>(packed[bit / 8] | row[x] << (8 - bits - bit % 8));
        }
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

// The picture those indexes show through kPalette.
Picture Shown(const std::vector<std::vector<unsigned>>& rows) {
    // Starts without pixels and appends them top row first, the order the expected pictures use
    // whichever way up the file is stored. The width comes from the first row, so `rows` must not
    // be empty and its rows must be equally long.
    Picture p = MakePicture(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), {});
    for (const auto& row : rows) {
        for (unsigned i : row)
            p.pixels.push_back(i < kPalette.size() ? Opaque(kPalette[i]) : 0xFF000000u);
    }
    return p;
}

// Goes through the whole file with its file header; the tests of bitmaps without one call
// DecodeDib instead.
Picture Decode(const Dib& dib) {
    return DecodeBmp(View(dib.File()));
}

// Takes raw bytes rather than a Dib, so that a test can patch or cut a file after it has been
// built.
int DecodeError(const Bytes& file) {
    return ErrorOf([&] { DecodeBmp(View(file)); });
}

// No row is its own mirror image and the top and bottom rows differ, so a flip in either direction
// shows as a difference.
const std::vector<std::vector<unsigned>> kIndexes = {{0, 1, 2}, {3, 2, 1}, {1, 0, 3}};

TEST(BmpHeaders, EveryHeaderSizeReadsTheSamePicture) {
    for (std::uint32_t size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        Dib d;
        d.headerSize = size;
        d.width = 3;
        d.height = 3;
        d.bitCount = 4;
        d.palette = kPalette;
        // Sizes 12 and 16 leave the count at 0, so for them the number of entries has to follow
        // from the pixel offset: 4 bits could address 16 colours, but only 4 are stored.
        d.colorsUsed = size >= 40 ? 4 : 0;
        d.pixels = PackIndexes(kIndexes, 4, false);
        // Without a count (OS/2 headers) the palette ends where the pixels start.
        EXPECT_EQ(Difference(Decode(d), Shown(kIndexes)), "") << size;
    }
}

TEST(BmpHeaders, UnknownOrCutShortHeadersAreInvalid) {
    Dib d;
    d.width = 3;
    d.height = 3;
    // Three 24-bit pixels are 9 bytes, padded to 12, so three rows take exactly 36 bytes and the
    // pixels give no reason of their own to fail.
    d.pixels = Bytes(36, 0);
    for (std::uint32_t size : {0u, 11u, 20u, 41u, 66u, 125u, 0xFFFFFFFFu}) {
        Bytes file = d.File();
        // The header size is the little-endian 32-bit field right after the 14-byte file header.
        // Only the field is changed; the header behind it keeps its real length, so sizes such as
        // 41 must be refused for their value.
        file[14] = static_cast<std::uint8_t>(size);
        file[15] = static_cast<std::uint8_t>(size >> 8);
        file[16] = static_cast<std::uint8_t>(size >> 16);
        file[17] = static_cast<std::uint8_t>(size >> 24);
        EXPECT_EQ(DecodeError(file), err::InvalidPicture) << size;
    }
    d.headerSize = 124;
    const Bytes file = d.File();
    // The header claims 124 bytes and only 100 are there.
    EXPECT_EQ(DecodeError(Bytes(file.begin(), file.begin() + 14 + 100)), err::InvalidPicture);
    // Here even the size field is cut, with two of its four bytes left.
    EXPECT_EQ(DecodeError(Bytes(file.begin(), file.begin() + 16)), err::InvalidPicture);
}

// Each case changes a bitmap that would otherwise decode, so the error can be put down to that
// change.
TEST(BmpHeaders, FieldsOutOfRangeAreInvalid) {
    struct Case {
        const char* what;
        std::function<void(Dib&)> change;
    };
    const std::vector<Case> cases = {
        {"width 0", [](Dib& d) { d.width = 0; }},
        {"negative width", [](Dib& d) { d.width = -3; }},
        {"height 0", [](Dib& d) { d.height = 0; }},
        {"planes 0", [](Dib& d) { d.planes = 0; }},
        {"planes 2", [](Dib& d) { d.planes = 2; }},
        {"depth 0", [](Dib& d) { d.bitCount = 0; }},
        {"depth 3", [](Dib& d) { d.bitCount = 3; }},
        {"depth 64", [](Dib& d) { d.bitCount = 64; }},
        {"RLE8 at 4 bits",
         [](Dib& d) {
             d.bitCount = 4;
             d.compression = 1;
         }},
        {"RLE4 at 8 bits",
         [](Dib& d) {
             d.bitCount = 8;
             d.compression = 2;
         }},
        {"bit fields at 24 bits",
         [](Dib& d) {
             d.compression = 3;
             // The masks themselves are well formed, contiguous and apart from each other, which
             // leaves the depth as the reason for the refusal.
             d.masks = {0xFF, 0xFF00, 0xFF0000};
         }},
        {"JPEG (or RLE24 outside OS/2)", [](Dib& d) { d.compression = 4; }},
        {"PNG", [](Dib& d) { d.compression = 5; }},
        {"CMYK", [](Dib& d) { d.compression = 11; }},
        {"OS/2 Huffman",
         [](Dib& d) {
             // The header size decides what a compression value means: 3 stands for bit fields
             // after a 40-byte header but not in this one, and 4, refused above with the default
             // header, is RLE24 with a 64-byte one.
             d.headerSize = 64;
             d.bitCount = 1;
             d.compression = 3;
         }},
    };
    for (const Case& c : cases) {
        Dib d;
        d.width = 3;
        d.height = 3;
        // More than the 36 bytes that a 3 x 3 picture needs at 24 bits. Missing pixels would raise
        // OutOfMemory, a different error from the one expected here.
        d.pixels = Bytes(64, 0);
        c.change(d);
        EXPECT_EQ(DecodeError(d.File()), err::InvalidPicture) << c.what;
    }
}

TEST(BmpDepths, PalettedRowsAtEveryDepthBothWaysUp) {
    const std::vector<std::vector<unsigned>> rows = {{1, 0, 3, 2, 1}, {2, 3, 0, 1, 1}};
    for (unsigned bits : {1u, 2u, 4u, 8u}) {
        // The highest index the depth can hold: 1 at one bit, 3 at two. At one bit the row 1 0 3 2
        // 1 becomes 1 0 1 1 1, and the expected picture is built from the same clamped rows.
        const unsigned top = (1u << bits) - 1;
        std::vector<std::vector<unsigned>> r = rows;
        for (auto& row : r) {
            for (unsigned& i : row) i = std::min(i, top);
        }
        for (bool topDown : {false, true}) {
            Dib d;
            d.width = 5;
            // A negative height marks rows stored top first; the decoded picture is the same
            // either way.
            d.height = topDown ? -2 : 2;
            d.bitCount = bits;
            d.palette = kPalette;
            // One bit addresses two colours, so the palette shrinks to two entries there and keeps
            // its four at the other depths.
            d.palette.resize(std::min<std::size_t>(4, std::size_t{1} << bits));
            d.colorsUsed = static_cast<std::uint32_t>(d.palette.size());
            d.pixels = PackIndexes(r, bits, topDown);
            EXPECT_EQ(Difference(Decode(d), Shown(r)), "") << bits << " bits, top-down " << topDown;
        }
    }
}

TEST(BmpDepths, DirectColourRows) {
    struct Case {
        const char* what;
        std::uint32_t bits, compression;
        // Red, green, blue and, in some cases, alpha, in that order. Without an alpha mask the
        // pixels come out opaque; with one, a pixel of alpha 0 still keeps its colour, as 0x00F0
        // in 4-4-4-4 gives 0x0000FF00.
        std::vector<std::uint32_t> masks;
        std::uint32_t headerSize;
        std::vector<std::uint32_t> words;  // one pixel per word, two pixels, one row
        // Channels are scaled to the full 0 to 255 rather than just shifted. In 5-6-5, 0x8410
        // holds red 16 of 31, green 32 of 63 and blue 16 of 31, which give 0x84, 0x82 and 0x84; a
        // 2-bit alpha of 1 is a third of 255, 0x55.
        std::vector<std::uint32_t> want;
    };
    const std::vector<Case> cases = {
        {"16 bits, 5-5-5 by default, top bit unused",
         16,
         0,
         {},
         40,
         {0x7C00, 0x801F},
         {0xFFFF0000, 0xFF0000FF}},
        {"16 bits, 5-6-5",
         16,
         3,
         {0xF800, 0x07E0, 0x001F},
         40,
         {0x07E0, 0x8410},
         {0xFF00FF00, 0xFF848284}},
        {"16 bits, 4-4-4-4 with alpha",
         16,
         3,
         {0x0F00, 0x00F0, 0x000F, 0xF000},
         56,
         {0x8F00, 0x00F0},
         {0x88FF0000, 0x0000FF00}},
        {"16 bits, alpha bit fields after a 40-byte header",
         16,
         6,
         {0x7C00, 0x03E0, 0x001F, 0x8000},
         40,
         {0xFC00, 0x001F},
         {0xFFFF0000, 0x000000FF}},
        {"32 bits, fourth byte unused",
         32,
         0,
         {},
         40,
         {0x12345678, 0xFF000000},
         {0xFF345678, 0xFF000000}},
        {"32 bits, 10-10-10-2",
         32,
         3,
         {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
         124,
         {0xFFF00000, 0x400003FF},
         {0xFFFF0000, 0x550000FF}},
        {"32 bits, masks in a 52-byte header",
         32,
         3,
         {0xFF, 0xFF00, 0xFF0000},
         52,
         {0x00000011, 0x00330000},
         {0xFF110000, 0xFF000033}},
        {"32 bits, a channel without bits",
         32,
         3,
         {0xFF0000, 0xFF00, 0},
         40,
         {0xFFFFFF, 0x123456},
         {0xFFFFFF00, 0xFF123400}},
    };
    for (const Case& c : cases) {
        Dib d;
        d.headerSize = c.headerSize;
        d.width = 2;
        d.height = 1;
        d.bitCount = c.bits;
        d.compression = c.compression;
        d.masks = c.masks;
        // Two pixels make 4 bytes at 16 bits and 8 at 32, so the row ends on a 4-byte boundary and
        // needs no padding.
        for (std::uint32_t w : c.words) c.bits == 16 ? Put16(d.pixels, w) : Put32(d.pixels, w);
        EXPECT_EQ(Difference(Decode(d), MakePicture(2, 1, c.want)), "") << c.what;
    }
}

TEST(BmpDepths, TwentyFourBitRowsArePadded) {
    Dib d;
    d.width = 3;
    d.height = 2;
    d.pixels = {1,  2,  3,  4,  5,  6,  7,  8,  9, 0, 0, 0,  // bottom row, 3 bytes padding
                10, 11, 12, 13, 14, 15, 16, 17, 18};         // top row, its padding left off
    // Bytes are stored blue, green, red, so 1, 2, 3 becomes 0xFF030201. The 21 bytes given are
    // enough although two padded rows would be 24: padding missing after the last row is no error.
    const Picture want = MakePicture(3, 2,
                                     {0xFF0C0B0A, 0xFF0F0E0D, 0xFF121110,  //
                                      0xFF030201, 0xFF060504, 0xFF090807});
    EXPECT_EQ(Difference(Decode(d), want), "");
}

TEST(BmpBitfields, MasksThatCannotBeChannelsAreInvalid) {
    struct Case {
        const char* what;
        std::uint32_t bits;
        std::vector<std::uint32_t> masks;
    };
    // In the first case bit 16 belongs to both red and green, in the fourth bit 23 to both red and
    // alpha. In the last, red lies in bits 16 to 20, which a 16-bit pixel does not have.
    const std::vector<Case> cases = {
        {"overlapping", 32, {0xFF0000, 0x01FF00, 0xFF}},
        {"with a gap", 32, {0xFF0000, 0xF0F0, 0xFF}},
        {"all empty", 32, {0, 0, 0}},
        {"alpha over red", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF800000}},
        {"past 16 bits", 16, {0x1F0000, 0x07E0, 0x1F}},
    };
    for (const auto& [what, bits, masks] : cases) {
        Dib d;
        // A fourth mask needs the 56-byte header, which has a field for alpha; three go with the
        // 40-byte one.
        d.headerSize = masks.size() == 4 ? 56 : 40;
        d.width = 1;
        d.height = 1;
        d.bitCount = bits;
        d.compression = 3;
        d.masks = masks;
        // Enough for the single pixel at either depth, as a 16-bit row is padded to 4 bytes too.
        d.pixels = Bytes(4, 0);
        EXPECT_EQ(DecodeError(d.File()), err::InvalidPicture) << what;
    }
}

TEST(BmpBitfields, MasksCutOffByTheEndOfTheFileAreInvalid) {
    Dib d;
    d.bitCount = 32;
    d.compression = 3;
    const Bytes file = d.File();  // no masks at all after the 40-byte header
    EXPECT_EQ(DecodeError(file), err::InvalidPicture);
}

TEST(BmpPalette, IndexesPastThePaletteAreBlack) {
    Dib d;
    d.width = 4;
    d.height = 1;
    d.bitCount = 8;
    d.palette = {0x112233, 0x445566};
    d.colorsUsed = 2;
    // Indexes 2 and 255 fit the depth but not the two-entry palette; they give opaque black
    // instead of failing the whole picture.
    d.pixels = {0, 1, 2, 255};
    EXPECT_EQ(
        Difference(Decode(d), MakePicture(4, 1, {0xFF112233, 0xFF445566, 0xFF000000, 0xFF000000})),
        "");
}

TEST(BmpPalette, AClaimedPaletteThatDoesNotFitIsInvalid) {
    Dib d;
    d.bitCount = 8;
    d.width = 4;
    d.palette = {0x112233};
    d.pixels = {0, 0, 0, 0};
    d.colorsUsed = 200;  // the offset leaves room for one entry
    EXPECT_EQ(DecodeError(d.File()), err::InvalidPicture);
    // At 4 bytes an entry this count needs more bytes than 32 bits can express, so the size check
    // has to hold for it as well.
    d.colorsUsed = 0xFFFFFFFF;
    EXPECT_EQ(DecodeError(d.File()), err::InvalidPicture);
}

TEST(BmpPalette, MoreEntriesThanTheDepthAddressAreSkipped) {
    Dib d;
    d.bitCount = 1;
    d.width = 2;
    d.palette = {0x111111, 0x222222, 0x333333, 0x444444};
    d.colorsUsed = 4;
    // 0x40 is 01 in its two top bits, so the pixels are index 0 and then 1. The two surplus
    // entries still take up room in the file, and reading them as pixels would change the picture.
    d.pixels = {0x40, 0, 0, 0};
    EXPECT_EQ(Difference(Decode(d), MakePicture(2, 1, {0xFF111111, 0xFF222222})), "");
}

TEST(BmpOffsets, PixelsAreWhereTheFileHeaderSays) {
    Dib d;
    d.bitCount = 8;
    d.width = 2;
    d.palette = {0x111111, 0x222222};
    d.colorsUsed = 2;
    d.pixels = {1, 0, 0, 0};
    EXPECT_EQ(Difference(DecodeBmp(View(d.File(7))), MakePicture(2, 1, {0xFF222222, 0xFF111111})),
              "");

    Bytes zero = d.File();  // an offset of 0: the pixels follow the palette
    // Bytes 10 to 13 of the file header are the little-endian offset of the pixels.
    zero[10] = zero[11] = zero[12] = zero[13] = 0;
    EXPECT_EQ(Difference(DecodeBmp(View(zero)), MakePicture(2, 1, {0xFF222222, 0xFF111111})), "");
}

TEST(BmpOffsets, OffsetsOutsideTheirPlaceAreInvalid) {
    Dib d;
    d.pixels = {1, 2, 3, 0};
    // The headers end at 14 + 40 = 54 and the file at 58. So 53 falls on the last header byte and
    // 59 is one past the end, the nearest wrong values on both sides; the largest ones test that
    // no sum with the offset wraps round.
    for (std::uint32_t offset : {1u, 14u, 30u, 53u, 59u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes file = d.File();
        file[10] = static_cast<std::uint8_t>(offset);
        file[11] = static_cast<std::uint8_t>(offset >> 8);
        file[12] = static_cast<std::uint8_t>(offset >> 16);
        file[13] = static_cast<std::uint8_t>(offset >> 24);
        EXPECT_EQ(DecodeError(file), err::InvalidPicture) << offset;
    }
    // 58, the end of the file: no pixels at all for a one-pixel picture.
    Bytes file = d.File();
    // Patching the low byte is enough because the offset was 54, with its upper bytes 0. The
    // position itself is allowed, so the failure is one of missing data, OutOfMemory, and not
    // InvalidPicture.
    file[10] = 58;
    EXPECT_EQ(DecodeError(file), err::OutOfMemory);
}

TEST(BmpSizes, AHeaderClaimingMoreThanTheDataHoldsIsOutOfMemoryAtOnce) {
    struct Case {
        const char* what;
        std::int32_t width, height;
        std::uint32_t bits;
    };
    // The first needs 3 rows of 12 bytes, 36, and has 24. The second needs 10,000 rows of 30,000
    // bytes, 300 MB. The last is a single row of 268,435,456 bytes, where adding 31 to the width
    // already exceeds a signed 32-bit integer.
    const std::vector<Case> cases = {
        {"one row short", 3, 3, 24},
        {"100 megapixels in 64 bytes", 10000, 10000, 24},
        {"top-down, 170 megapixels", 17000, -10000, 8},
        {"one bit deep, the widest", 0x7FFFFFFF, 1, 1},
    };
    for (const Case& c : cases) {
        Dib d;
        d.width = c.width;
        d.height = c.height;
        d.bitCount = c.bits;
        d.pixels = Bytes(24, 0);
        const Bytes file = d.File();
        int error = 0;
        // The error alone would not show whether the picture's memory was taken first. The peak
        // does: a refusal has to come before the allocation and stay below 16 MiB. The check is
        // skipped when no measurement is available.
        const auto growth = PeakGrowth([&] { error = DecodeError(file); });
        EXPECT_EQ(error, err::OutOfMemory) << c.what;
        if (growth) {
            EXPECT_LT(*growth, 16 << 20) << c.what;
        }
    }
}

TEST(BmpSizes, PicturesBeyondTheLimitAreOutOfMemory) {
    // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits, so the area must be computed in a wider
    // type. The last height is the lowest 32-bit integer, whose positive counterpart does not fit
    // the type, so it cannot simply be negated.
    const std::vector<std::pair<std::int32_t, std::int32_t>> sizes = {
        {178956971, 1}, {65536, 65536}, {0x7FFFFFFF, 0x7FFFFFFF}, {2, -0x7FFFFFFF - 1}};
    for (const auto& [w, h] : sizes) {
        // With compression 1, run-length coding, the data's length does not give the picture's
        // size. The negative height is expected to be OutOfMemory there too, although a small
        // top-down run-length bitmap is InvalidPicture: the size limit has to be tested first.
        for (std::uint32_t compression : {0u, 1u}) {  // also where data cannot tell
            Dib d;
            d.width = w;
            d.height = h;
            d.bitCount = 8;
            d.compression = compression;
            d.pixels = {0, 1};
            EXPECT_EQ(DecodeError(d.File()), err::OutOfMemory) << w << "x" << h;
        }
    }
}

// --- Run-length encoding ---

Dib Rle(unsigned bits, int width, int height, Bytes codes) {
    Dib d;
    d.width = width;
    d.height = height;
    d.bitCount = bits;
    // The coding must match the depth, 1 for 8 bits and 2 for 4; the header tests expect the
    // crossed pairs to be refused.
    d.compression = bits == 8 ? 1 : 2;
    d.palette = kPalette;
    d.colorsUsed = 4;
    d.pixels = std::move(codes);
    return d;
}

// Alpha 0 as well as colour 0, so an unpainted pixel differs from one painted with an index past
// the palette, which is opaque black.
constexpr std::uint32_t T = 0;  // a pixel the codes leave transparent
const std::uint32_t C0 = 0xFF102030, C1 = 0xFF405060, C2 = 0xFF708090, C3 = 0xFFA0B0C0;

TEST(BmpRle, Rle8CodesPaintFromTheBottomUp) {
    struct Case {
        const char* what;
        // A count and an index paint a run. After a 0 comes a command: 0 ends the line, 1 ends the
        // picture, 2 is followed by a step right and a step up, and 3 or more is a count of
        // literal indexes, padded to an even number of bytes.
        Bytes codes;
        std::vector<std::uint32_t> want;  // 4 x 2, top row first
    };
    // In the delta case, one C3 at the bottom left moves the position to x = 1; the step of 2
    // right and 1 up leads to x = 3 on the top row, where C1 lands. Clipped runs do not continue
    // on the next row: of the six literals, the last two are dropped and the top row stays
    // transparent. Codes that break off keep what was painted so far and raise nothing.
    const std::vector<Case> cases = {
        {"runs and end of line", {4, 1, 0, 0, 2, 2, 2, 3, 0, 1}, {C2, C2, C3, C3, C1, C1, C1, C1}},
        {"an odd literal run is padded",
         {0, 3, 3, 2, 1, 0xEE, 1, 0, 0, 0, 4, 2, 0, 1},
         {C2, C2, C2, C2, C3, C2, C1, C0}},
        {"delta skips pixels, left transparent",
         {1, 3, 0, 2, 2, 1, 1, 1, 0, 1},
         {T, T, T, C1, C3, T, T, T}},
        {"runs past the edge are clipped",
         {9, 1, 0, 0, 5, 2, 0, 1},
         {C2, C2, C2, C2, C1, C1, C1, C1}},
        {"a literal run past the edge is clipped",
         {0, 6, 0, 1, 2, 3, 0, 1, 0, 1},
         {T, T, T, T, C0, C1, C2, C3}},
        {"the end of the data ends the picture", {2, 1, 0, 0, 1}, {T, T, T, T, C1, C1, T, T}},
        {"a literal run cut by the end", {0, 5, 1, 2}, {T, T, T, T, C1, C2, T, T}},
        {"a delta cut by the end", {1, 1, 0, 2, 3}, {T, T, T, T, C1, T, T, T}},
        {"codes past the top are dropped",
         {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 4, 3},
         {C2, C2, C2, C2, C1, C1, C1, C1}},
        {"a delta past the picture", {0, 2, 200, 200, 4, 1, 0, 1}, {T, T, T, T, T, T, T, T}},
        {"indexes past the palette are black",
         {2, 200, 0, 1},
         {T, T, T, T, 0xFF000000, 0xFF000000, T, T}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Difference(Decode(Rle(8, 4, 2, c.codes)), MakePicture(4, 2, c.want)), "")
            << c.what;
}

TEST(BmpRle, Rle4CodesAlternateTwoColours) {
    struct Case {
        const char* what;
        Bytes codes;
        std::vector<std::uint32_t> want;  // 5 x 1
    };
    // The high half of a byte comes first, so five pixels of 0x12 are 1 2 1 2 1. Padding counts
    // bytes and not pixels: three literals fill 0x31 and half of 0x20, already an even two bytes,
    // while five need three bytes and one more.
    const std::vector<Case> cases = {
        {"a run of two colours", {5, 0x12, 0, 1}, {C1, C2, C1, C2, C1}},
        {"a literal run of three takes two bytes",
         {0, 3, 0x31, 0x20, 2, 0x33, 0, 1},
         {C3, C1, C2, C3, C3}},
        {"a literal run of five takes three bytes and one of padding",
         {0, 5, 0x01, 0x23, 0x10, 0xEE, 0, 1},
         {C0, C1, C2, C3, C1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Difference(Decode(Rle(4, 5, 1, c.codes)), MakePicture(5, 1, c.want)), "")
            << c.what;
}

TEST(BmpRle, Rle24OnTheOs2Header) {
    Dib d;
    d.headerSize = 64;
    d.width = 3;
    d.height = 1;
    d.bitCount = 24;
    d.compression = 4;
    // A run carries a whole colour in blue, green, red order instead of an index. It paints two of
    // the three pixels, and the end code leaves the third transparent.
    d.pixels = {2, 0x30, 0x20, 0x10, 0, 1};
    EXPECT_EQ(Difference(Decode(d), MakePicture(3, 1, {0xFF102030, 0xFF102030, T})), "");
    // The literal count is in pixels, so 3 stands for nine bytes.
    d.pixels = {0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0, 1};  // nine bytes, one of padding
    EXPECT_EQ(Difference(Decode(d), MakePicture(3, 1, {0xFF030201, 0xFF060504, 0xFF090807})), "");
}

TEST(BmpRle, TopDownRunLengthBitmapsAreInvalid) {
    EXPECT_EQ(DecodeError(Rle(8, 4, -2, {0, 1}).File()), err::InvalidPicture);
}

TEST(BmpRle, APictureFarLargerThanItsCodesCanPaintIsOutOfMemory) {
    // Codes that skip to the end may leave 16 million pixels transparent, and 128 more for each
    // byte of codes: a run of 255 takes two.
    const int wide = 4096;
    Bytes skip = {0, 1};  // the end of the picture
    const Picture transparent = Decode(Rle(8, wide, 4096, skip));
    EXPECT_EQ(transparent.width, wide);
    EXPECT_EQ(std::count(transparent.pixels.begin(), transparent.pixels.end(), T),
              std::ptrdiff_t{wide} * 4096);
    // One more row is 4,096 pixels, while the two bytes of codes add only 2 x 128 = 256 to the
    // allowance.
    EXPECT_EQ(DecodeError(Rle(8, wide, 4097, skip).File()), err::OutOfMemory);
    Bytes runs;
    // There is no end-of-line code among the runs, so they stay on the bottom row, where 17 of
    // them already pass 4,096 pixels and the rest is clipped. The allowance counts the bytes of
    // the codes, not what they really paint.
    for (int i = 0; i < 8000; ++i) runs.insert(runs.end(), {255, 1});
    runs.insert(runs.end(), {0, 1});
    // 16,002 bytes may stand for 2,048,256 pixels beyond the allowance: 500 rows of 4096.
    const Picture painted = Decode(Rle(8, wide, 4096 + 500, runs));
    EXPECT_EQ(painted.pixels.back(), C1);  // the first run, on the bottom row
    // 501 rows are 2,052,096 pixels, just over the 2,048,256 allowed.
    EXPECT_EQ(DecodeError(Rle(8, wide, 4096 + 501, runs).File()), err::OutOfMemory);
    EXPECT_EQ(DecodeError(Rle(4, 13000, 13000, skip).File()), err::OutOfMemory);
}

TEST(BmpRle, RunLengthIconsAreInvalid) {
    // The same bytes are decoded twice, first as a plain DIB to show that the codes are valid, so
    // the refusal after it comes from the icon flag alone.
    const Bytes dib = Rle(8, 4, 4, {4, 1, 0, 1}).Bytes_();
    EXPECT_EQ(Difference(DecodeDib(View(dib)),
                         MakePicture(4, 4, {T, T, T, T, T, T, T, T, T, T, T, T, C1, C1, C1, C1})),
              "");
    EXPECT_EQ(ErrorOf([&] { DecodeDib(View(dib), 0, true); }), err::InvalidPicture);
}

// --- Bitmaps inside icons and metafiles ---

TEST(BmpDib, PixelsFollowThePaletteOrStartWhereTold) {
    Dib d;
    d.bitCount = 8;
    d.width = 2;
    d.palette = {0x111111, 0x222222};
    d.colorsUsed = 2;
    d.pixels = {1, 0, 0, 0};
    EXPECT_EQ(Difference(DecodeDib(View(d.Bytes_())), MakePicture(2, 1, {0xFF222222, 0xFF111111})),
              "");
    Bytes gapped = d.Header();
    const Bytes table = d.Table();
    gapped.insert(gapped.end(), table.begin(), table.end());
    // The header and the table take 40 + 8 = 48 bytes, so four filler bytes put the pixels at 52.
    // Index 9 is past the palette and would show as black if decoding started at 48.
    gapped.insert(gapped.end(), {9, 9, 9, 9, 0, 1, 0, 0});
    EXPECT_EQ(Difference(DecodeDib(View(gapped), 52), MakePicture(2, 1, {0xFF111111, 0xFF222222})),
              "");
    // A start must lie after the header and within the data: 20 is inside the header, and the next
    // one is a byte past the end.
    EXPECT_EQ(ErrorOf([&] { DecodeDib(View(gapped), 20); }), err::InvalidPicture);
    EXPECT_EQ(ErrorOf([&] { DecodeDib(View(gapped), gapped.size() + 1); }), err::InvalidPicture);
}

// An icon's 2 x 2 DIB: colour rows, then the AND mask (1 = transparent), both bottom row first.
Bytes IconDib(std::uint32_t bits, const Bytes& colourRows, bool withMask) {
    Dib d;
    d.width = 2;
    // An icon's header counts the mask's rows too, so the height is twice the picture's 2 rows.
    d.height = 4;  // colour and mask rows
    d.bitCount = bits;
    if (bits <= 8) {
        d.palette = kPalette;
        d.colorsUsed = 4;
    }
    // Rows must come already padded to 4 bytes, because the mask is appended directly behind them.
    d.pixels = colourRows;
    if (withMask)
        d.pixels.insert(d.pixels.end(),
                        {0x40, 0, 0, 0, 0x80, 0, 0, 0});  // bottom: right, top: left
    return d.Bytes_();
}

TEST(BmpDib, AnIconMaskMakesItsPixelsTransparent) {
    // The bottom row is 1 2 and the top row 3 0, so without a mask the picture reads C3 C0 over C1
    // C2. The mask takes out the top left and bottom right, colour included, leaving them 0.
    const Bytes rows = {1, 2, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(Difference(DecodeDib(View(IconDib(8, rows, true)), 0, true),
                         MakePicture(2, 2, {T, C0, C1, T})),
              "");
    EXPECT_EQ(Difference(DecodeDib(View(IconDib(8, rows, false)), 0, true),
                         MakePicture(2, 2, {C3, C0, C1, C2})),
              "")
        << "without its mask an icon is opaque";
}

TEST(BmpDib, AnIconsThirtyTwoBitAlphaWinsOverItsMask) {
    Bytes rows;
    // The first two pixels are the bottom row. The mask covers 0xFF778899 at the top left, yet it
    // stays opaque, since one alpha byte that is not 0 is enough for the alpha to count;
    // 0x00445566 keeps its colour with alpha 0.
    for (std::uint32_t px : {0x80112233u, 0x00445566u, 0xFF778899u, 0x10AABBCCu}) Put32(rows, px);
    EXPECT_EQ(Difference(DecodeDib(View(IconDib(32, rows, true)), 0, true),
                         MakePicture(2, 2, {0xFF778899, 0x10AABBCC, 0x80112233, 0x00445566})),
              "");
    // With every alpha byte 0 the colours are opaque and the mask decides.
    Bytes clear;
    for (std::uint32_t px : {0x112233u, 0x445566u, 0x778899u, 0xAABBCCu}) Put32(clear, px);
    EXPECT_EQ(Difference(DecodeDib(View(IconDib(32, clear, true)), 0, true),
                         MakePicture(2, 2, {T, 0xFFAABBCC, 0xFF112233, T})),
              "");
}

}  // namespace
}  // namespace scenara::picture_test
