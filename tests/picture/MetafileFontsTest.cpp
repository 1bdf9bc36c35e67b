// Metafile text and its fonts: character sets read into Unicode, the Symbol font's own
// encoding, glyph numbers, font heights and turned text, and files that name many faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/picture/Decoders.h"
#include "support/MetafileWriter.h"
#include "support/PictureInk.h"

// Text is drawn through cairo and fontconfig, which keep a little memory for good the first
// time they read their configuration and each time cairo makes a font face (the decoder
// makes at most 1024 faces). That memory is not ours to free; without this, every test process
// that draws text would end with a leak report.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace scenara {
namespace {

using picture_test::Dark;
using picture_test::Ink;
using picture_test::InkOf;

using test::EmfWriter;
using test::Params;

enum : std::uint32_t {
    kSelectObject = 37,
    kSetBkMode = 18,
    kExtCreateFontIndirectW = 82,
    kExtTextOutA = 83,
    kExtTextOutW = 84,
};

struct FontChoice {
    std::string face = "Arial";
    int height = -40;
    int escapement = 0;
    std::uint8_t charset = 0;
    std::uint8_t pitchAndFamily = 0;
};

Params Font(const FontChoice& f) {
    Params p;
    p.u32(1).i32(f.height).i32(0).i32(f.escapement).i32(0).i32(400);
    p.u8(0).u8(0).u8(0).u8(f.charset).u8(0).u8(0).u8(0).u8(f.pitchAndFamily);
    p.wide(f.face);
    for (std::size_t i = f.face.size(); i < 32; ++i) p.u16(0);
    return p;
}

// ExtTextOutA (bytes) or ExtTextOutW (UTF-16 code units) of `units` at (x, y).
Params Text(int x, int y, const std::vector<std::uint16_t>& units, bool wide,
            std::uint32_t options = 0) {
    Params p;
    p.longs({0, 0, -1, -1}).u32(1).f32(0).f32(0);
    p.i32(x).i32(y).u32(static_cast<std::uint32_t>(units.size())).u32(76).u32(options);
    p.longs({0, 0, -1, -1}).u32(0);
    for (std::uint16_t u : units) {
        if (wide)
            p.u16(u);
        else
            p.u8(static_cast<std::uint8_t>(u));
    }
    return p.pad(4);
}

EmfWriter WithFont(const FontChoice& f, int width = 200, int height = 100) {
    EmfWriter w = EmfWriter::Pixels(width, height);
    w.record(kExtCreateFontIndirectW, Font(f)).record(kSelectObject, Params().u32(1));
    w.record(kSetBkMode, Params().u32(1));
    return w;
}

Picture Draw(const FontChoice& f, const std::vector<std::uint16_t>& units, bool wide,
             std::uint32_t options = 0) {
    std::vector<std::uint8_t> bytes =
        WithFont(f)
            .record(wide ? kExtTextOutW : kExtTextOutA, Text(20, 20, units, wide, options))
            .bytes();
    return picture::DecodeEmf({bytes.data(), bytes.size()});
}

// The pixels where two pictures differ by more than a little.
int Differences(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height)
        return -1;
    int n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            int d = static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
                    static_cast<int>((b.pixels[i] >> shift) & 0xFF);
            if (std::abs(d) > 16) {
                ++n;
                break;
            }
        }
    }
    return n;
}

TEST(MetafileFonts, BytesAreReadInTheFontsCharacterSet) {
    struct Case {
        const char* what;
        FontChoice font;
        std::uint16_t byte;
        FontChoice unicodeFont;
        std::uint16_t unicode;
    } cases[] = {
        {"Windows-1252 euro", {"Arial"}, 0x80, {"Arial"}, 0x20AC},
        {"Windows-1252 e acute", {"Arial"}, 0xE9, {"Arial"}, 0x00E9},
        {"Cyrillic A", {"Arial", -40, 0, 204}, 0xC0, {"Arial"}, 0x0410},
        {"Greek alpha", {"Arial", -40, 0, 161}, 0xE1, {"Arial"}, 0x03B1},
        // The Symbol font's letters are Greek; we draw them from a face that has Greek.
        {"Symbol alpha", {"Symbol"}, 'a', {"DejaVu Serif"}, 0x03B1},
        {"Symbol Delta", {"Symbol"}, 'D', {"DejaVu Serif"}, 0x0394},
        {"Symbol sum", {"Symbol"}, 0xE5, {"DejaVu Serif"}, 0x2211},
        // MathType's accents, placed by themselves: their spacing forms.
        {"MT Extra dot", {"MT Extra"}, '&', {"DejaVu Serif"}, 0x02D9},
    };
    for (const Case& c : cases) {
        Picture fromByte = Draw(c.font, {c.byte}, false);
        Picture fromUnicode = Draw(c.unicodeFont, {c.unicode}, true);
        EXPECT_GT(InkOf(fromByte).pixels, 5) << c.what;
        EXPECT_EQ(Differences(fromByte, fromUnicode), 0) << c.what;
    }
}

TEST(MetafileFonts, SymbolTextInUtf16UsesThePrivateUseArea) {
    Picture privateUse = Draw({"Symbol"}, {0xF061}, true);
    Picture greek = Draw({"DejaVu Serif"}, {0x03B1}, true);
    EXPECT_GT(InkOf(greek).pixels, 20);
    EXPECT_EQ(Differences(privateUse, greek), 0);
}

TEST(MetafileFonts, GlyphNumbersOfWesternFontsBecomeTheirLetters) {
    constexpr std::uint32_t kGlyphIndex = 0x10;
    // 'H' is glyph 43 of the Windows core fonts.
    Picture numbered = Draw({"Arial"}, {'H' - 29}, true, kGlyphIndex);
    Picture lettered = Draw({"Arial"}, {'H'}, true);
    EXPECT_GT(InkOf(lettered).pixels, 20);
    EXPECT_EQ(Differences(numbered, lettered), 0);
    // A Hebrew font's glyph numbers say nothing we can draw.
    EXPECT_EQ(InkOf(Draw({"David", -40, 0, 177}, {'H' - 29}, true, kGlyphIndex)).pixels, 0);
}

TEST(MetafileFonts, HeightIsTheEmWhenNegativeAndTheCellWhenPositive) {
    Ink em = InkOf(Draw({"Arial", -60}, {'H'}, true));
    Ink cell = InkOf(Draw({"Arial", 60}, {'H'}, true));
    // A capital stands about 0.72 em tall; a cell holds more than an em.
    EXPECT_NEAR(em.Height(), 43, 4);
    EXPECT_LT(cell.Height(), em.Height() - 3);
}

TEST(MetafileFonts, EscapementTurnsTheLine) {
    std::vector<std::uint16_t> text = {'H', 'H', 'H', 'H'};
    Ink level = InkOf(Draw({"Arial", -20}, text, true));
    std::vector<std::uint8_t> bytes = WithFont({"Arial", -20, 900}, 100, 200)
                                          .record(kExtTextOutW, Text(20, 180, text, true))
                                          .bytes();
    Ink turned = InkOf(picture::DecodeEmf({bytes.data(), bytes.size()}));
    EXPECT_GT(level.Width(), 2 * level.Height());
    EXPECT_GT(turned.Height(), 2 * turned.Width());
    EXPECT_LT(turned.bottom, 182);  // a quarter turn counterclockwise: the line goes up
}

TEST(MetafileFonts, GlyphsFarLargerThanAnyPictureAreLeftOut) {
    // An I of a 16000-pixel em, placed so that the picture lies inside its stem: drawn. The
    // same stretched to four times its width is more than the font engine can size: left out,
    // and nothing is lost (the sanitizer builds check for leaks).
    auto draw = [](int width) {
        Params font = Font({"Arial", -16000});
        std::vector<std::uint8_t> f = font.bytes();
        f[8] = static_cast<std::uint8_t>(width), f[9] = static_cast<std::uint8_t>(width >> 8);
        EmfWriter w = EmfWriter::Pixels(100, 100);
        w.record(kExtCreateFontIndirectW, Params().append(f))
            .record(kSelectObject, Params().u32(1));
        w.record(kSetBkMode, Params().u32(1));
        w.record(kExtTextOutW, Text(-2000, -5000, {'I'}, true));
        std::vector<std::uint8_t> bytes = w.bytes();
        return InkOf(picture::DecodeEmf({bytes.data(), bytes.size()})).pixels;
    };
    EXPECT_EQ(draw(0), 100 * 100);
    EXPECT_EQ(draw(30000), 0);
}

EmfWriter ManyFaces() {
    EmfWriter w = EmfWriter::Pixels(400, 400);
    w.record(kSetBkMode, Params().u32(1));
    for (int i = 0; i < 200; ++i) {
        FontChoice f{"No Such Face " + std::to_string(i), -16};
        w.record(kExtCreateFontIndirectW, Font(f)).record(kSelectObject, Params().u32(1));
        w.record(kExtTextOutW, Text(20 * (i % 20), 20 * (i / 20), {'H'}, true));
    }
    return w;
}

TEST(MetafileFonts, AFileNamingManyFacesLeavesOtherFilesTheirFaces) {
    std::vector<std::uint16_t> text = {'H', 'a', 'g'};
    Picture before = Draw({"Times New Roman"}, text, true);
    for (int i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> bytes = ManyFaces().bytes();
        picture::DecodeEmf({bytes.data(), bytes.size()});
    }
    Picture after = Draw({"Times New Roman"}, text, true);
    EXPECT_GT(InkOf(before).pixels, 50);
    EXPECT_EQ(Differences(before, after), 0);
    EXPECT_GT(Differences(before, Draw({"sans-serif"}, text, true)), 20);
}

// A font named by its family alone, or by a face that stands for one, is drawn in a face of
// that family: serif, sans serif and fixed pitch each look their own.
TEST(MetafileFonts, TheFamiliesWithoutAFaceLookTheirOwn) {
    std::vector<std::uint16_t> text = {'H', 'a', 'g', 'i', 'l', '1'};
    const Picture serif = Draw({"", -40, 0, 0, 0x10}, text, true);
    const Picture sans = Draw({"", -40, 0, 0, 0x20}, text, true);
    const Picture fixed = Draw({"", -40, 0, 0, 0x30}, text, true);
    EXPECT_GT(InkOf(serif).pixels, 50);
    EXPECT_GT(Differences(serif, sans), 20);
    EXPECT_GT(Differences(serif, fixed), 20);
    EXPECT_GT(Differences(sans, fixed), 20);
    EXPECT_GT(Differences(Draw({"MS Serif"}, text, true), Draw({"MS Sans Serif"}, text, true)), 20);
}

TEST(MetafileFonts, AFileMayNameAnyNumberOfFaces) {
    std::vector<std::uint8_t> bytes = ManyFaces().bytes();
    Picture p = picture::DecodeEmf({bytes.data(), bytes.size()});
    for (int i = 0; i < 200; ++i) {
        int dark = 0;
        for (int y = 20 * (i / 20); y < 20 * (i / 20) + 20; ++y)
            for (int x = 20 * (i % 20); x < 20 * (i % 20) + 20; ++x) dark += Dark(p, x, y);
        EXPECT_GT(dark, 5) << "face " << i;
    }
}

}  // namespace
}  // namespace scenara
