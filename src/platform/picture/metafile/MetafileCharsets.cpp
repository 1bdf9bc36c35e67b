// The character sets that metafile text is written in, read into Unicode.
#include <algorithm>
#include <cctype>
#include <iterator>

#include "platform/picture/metafile/MetafileCanvas.h"

namespace scenara::picture::mf {

namespace {

// Windows-1252 from 0x80 to 0x9F (0 where the code page leaves a byte undefined).
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Windows-1251 from 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F.
constexpr char16_t kWindows1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0,      0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Windows-1253 from 0xA0 to 0xBF; 0xC0 to 0xFE are U+0390 to U+03CE.
constexpr char16_t kWindows1253Mid[32] = {
    0x00A0, 0x0385, 0x0386, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0,
    0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x2015, 0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x0384, 0x00B5,
    0x00B6, 0x00B7, 0x0388, 0x0389, 0x038A, 0x00BB, 0x038C, 0x00BD, 0x038E, 0x038F};

// The Symbol font's encoding (Adobe's published table), from 0x20 to 0xFF, a row of its chart
// to a line; 0 where undefined. The characters that pass for others (the minus sign, the
// asterisk and tilde operators, the overline, the primes, the fraction slash, the dot
// operator) and the pieces of brackets and integrals are written as escapes.
constexpr char16_t kSymbol[] =
    u" !∀#∃%&∋()\u2217+,\u2212./"
    u"0123456789:;<=>?"
    u"≅ΑΒΧΔΕΦΓΗΙϑΚΛΜΝΟ"
    u"ΠΘΡΣΤΥςΩΞΨΖ[∴]⊥_"
    u"\u203Eαβχδεφγηιϕκλμνο"
    u"πθρστυϖωξψζ{|}\u223C\0"
    u"\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
    u"\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
    u"€ϒ\u2032≤\u2044∞ƒ♣♦♥♠↔←↑→↓"
    u"°±\u2033≥×∝∂•÷≠≡≈…\u23D0\u23AF↵"
    u"ℵℑℜ℘⊗⊕∅∩∪⊃⊇⊄⊂⊆∈∉"
    u"∠∇®©™∏√\u22C5¬∧∨⇔⇐⇑⇒⇓"
    u"◊\u2329®©™∑\u239B\u239C\u239D\u23A1\u23A2\u23A3\u23A7\u23A8\u23A9\u23AA"
    u"\0\u232A∫\u2320\u23AE\u2321\u239E\u239F\u23A0\u23A4\u23A5\u23A6\u23AB\u23AC\u23AD\0";

// MathType's MT Extra font, for the characters of its published map that Unicode has (the
// accents in their spacing forms, as MathType places them by themselves); 0 for the rest, such
// as the pieces of stretched brackets.
char32_t FromMtExtra(unsigned byte) {
    switch (byte) {
        case 0x20:
            return 0x0020;
        case 0x23:
            return 0x0060;  // grave
        case 0x24:
            return 0x02C6;  // hat
        case 0x25:
            return 0x02DC;  // tilde
        case 0x26:
            return 0x02D9;  // dot above
        case 0x43:
            return 0x2210;
        case 0x44:
            return 0x019B;
        case 0x49:
            return 0x2229;
        case 0x4B:
            return 0x2026;
        case 0x4C:
            return 0x22EF;
        case 0x4D:
            return 0x22EE;
        case 0x4E:
            return 0x22F0;
        case 0x4F:
            return 0x22F1;
        case 0x51:
            return 0x2235;
        case 0x55:
            return 0x222A;
        case 0x60:
            return 0x2035;
        case 0x61:
            return 0x21A6;
        case 0x62:
            return 0x2195;
        case 0x63:
            return 0x21D5;
        default:
            return 0;
    }
}

// Faces whose characters follow their own map rather than a character set.
enum class OwnMap { None, Symbol, MtExtra };

OwnMap OwnMapOf(const Font& font) {
    std::string face = font.face;
    std::transform(face.begin(), face.end(), face.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (face == "symbol")
        return OwnMap::Symbol;
    if (face == "mt extra")
        return OwnMap::MtExtra;
    return OwnMap::None;
}

char32_t FromSymbol(unsigned byte) {
    // A character for each byte from 0x20, and the literal's closing 0.
    static_assert(std::size(kSymbol) == 0x100 - 0x20 + 1);
    if (byte < 0x20)
        return 0;
    return kSymbol[byte - 0x20];
}

char32_t FromOwnMap(OwnMap map, unsigned byte) {
    return map == OwnMap::Symbol ? FromSymbol(byte) : FromMtExtra(byte);
}

char32_t FromAnsi(unsigned byte, std::uint8_t charset) {
    if (byte < 0x80)
        return byte;
    switch (charset) {
        case gdi::RUSSIAN_CHARSET:
            if (byte >= 0xC0)
                return 0x0410 + (byte - 0xC0);
            return kWindows1251High[byte - 0x80];
        case gdi::GREEK_CHARSET:
            if (byte >= 0xC0)
                return byte == 0xD2 || byte == 0xFF ? 0 : 0x0390 + (byte - 0xC0);
            if (byte >= 0xA0)
                return kWindows1253Mid[byte - 0xA0];
            return kWindows1252High[byte - 0x80];
        default:
            if (byte < 0xA0)
                return kWindows1252High[byte - 0x80];
            return byte;
    }
}

// The character of the UTF-16 text `units` at `i`, moving `i` past the units it takes: a
// surrogate pair becomes one character, a lone surrogate U+FFFD.
char32_t WideCharacter(const std::uint16_t* units, std::size_t& i, std::size_t count, OwnMap map) {
    char32_t c = units[i++];
    if (c >= 0xD800 && c < 0xDC00 && i < count && units[i] >= 0xDC00 && units[i] < 0xE000)
        return 0x10000 + ((c - 0xD800) << 10) + (units[i++] - 0xDC00u);
    if (c >= 0xD800 && c < 0xE000)
        return 0xFFFD;
    // Symbol fonts are reached through the private use area at U+F020.
    if (c >= 0xF020 && c <= 0xF0FF)
        return map != OwnMap::None ? FromOwnMap(map, c - 0xF000) : c - 0xF000;
    if (map != OwnMap::None && c < 0x100)
        return FromOwnMap(map, static_cast<unsigned>(c));
    return c;
}

// The text of the first kMaxTextLength of `count` code units, each character read by
// `next(i, count)`, which moves `i` past the units it takes.
template <typename Next>
std::u32string DecodeUnits(std::size_t count, Next next) {
    count = std::min(count, kMaxTextLength);
    std::u32string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count;) text.push_back(next(i, count));
    return text;
}

}  // namespace

std::u32string DecodeAnsiText(const std::uint8_t* bytes, std::size_t count, const Font& font) {
    OwnMap map = OwnMapOf(font);
    return DecodeUnits(count, [&](std::size_t& i, std::size_t) {
        std::uint8_t byte = bytes[i++];
        return map != OwnMap::None ? FromOwnMap(map, byte) : FromAnsi(byte, font.charset);
    });
}

std::u32string DecodeWideText(const std::uint16_t* units, std::size_t count, const Font& font) {
    OwnMap map = OwnMapOf(font);
    return DecodeUnits(
        count, [&](std::size_t& i, std::size_t n) { return WideCharacter(units, i, n, map); });
}

}  // namespace scenara::picture::mf
