// The tip fill rule: the text, one NUL, blanks to the end of the 64-character field.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/TrayIconRecord.h"

namespace scenara {
namespace {

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A text of `n` distinct-looking ASCII characters, so that a shift or a cut in the wrong place
// shows.
std::string Ascii(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>('A' + i % 26);
    return out;
}

struct TipCase {
    const char* name;
    std::string text;
    std::u32string field;  // the characters before the NUL
    std::string shown;
};
void PrintTo(const TipCase& c, std::ostream* os) {
    *os << c.name;
}

class TipFill : public testing::TestWithParam<TipCase> {};

TEST_P(TipFill, TextThenNulThenBlanks) {
    const TipCase& c = GetParam();
    NOTIFYICONDATA record;
    // Whatever an earlier tip left in the field is overwritten.
    FillTip(record, Repeat("#", 200));
    FillTip(record, c.text);

    const std::size_t nul = c.field.size();
    ASSERT_LT(nul, record.szTip.size());
    EXPECT_EQ(std::u32string(record.szTip.begin(), record.szTip.begin() + nul), c.field);
    EXPECT_EQ(record.szTip[nul], U'\0');
    for (std::size_t i = nul + 1; i < record.szTip.size(); ++i)
        EXPECT_EQ(record.szTip[i], U' ') << "position " << i;
    EXPECT_EQ(TipText(record), c.shown);
}

std::u32string U32Ascii(int n) {
    const std::string a = Ascii(n);
    return std::u32string(a.begin(), a.end());
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, TipFill,
    testing::Values(
        TipCase{"Empty", "", U"", ""},
        TipCase{"ChangeWallpaper", "Change Wallpaper", U"Change Wallpaper", "Change Wallpaper"},
        TipCase{"Length62", Ascii(62), U32Ascii(62), Ascii(62)},
        TipCase{"Length63ShownWhole", Ascii(63), U32Ascii(63), Ascii(63)},
        TipCase{"Length64CutTo63", Ascii(64), U32Ascii(63), Ascii(63)},
        TipCase{"Length200CutTo63", Ascii(200), U32Ascii(63), Ascii(63)},
        // Each character counts once, however many bytes it takes in UTF-8.
        TipCase{"TwoByteCharacters", Repeat("\xC3\xA9", 70), std::u32string(63, U'\u00E9'),
                Repeat("\xC3\xA9", 63)},
        TipCase{"ThreeByteCharacters", Repeat("\xE2\x82\xAC", 63), std::u32string(63, U'\u20AC'),
                Repeat("\xE2\x82\xAC", 63)},
        TipCase{"FourByteCharacters", Repeat("\xF0\x9F\x8C\x84", 64),
                std::u32string(63, U'\U0001F304'), Repeat("\xF0\x9F\x8C\x84", 63)},
        TipCase{"MixedPathCutAfter63Characters", "/home/ren\xC3\xA9/Bilder/" + Ascii(60),
                U"/home/ren\u00E9/Bilder/" + U32Ascii(63 - 18),
                "/home/ren\xC3\xA9/Bilder/" + Ascii(63 - 18)},
        // A byte that is no UTF-8 counts as one character of its own.
        TipCase{"InvalidBytes",
                "a\xFF\xFE"
                "b",
                U"a\uFFFD\uFFFDb",
                "a\xEF\xBF\xBD\xEF\xBF\xBD"
                "b"},
        TipCase{"NulEndsTheText", std::string("ab\0cd", 5), U"ab", "ab"}),
    [](const testing::TestParamInfo<TipCase>& p) { return p.param.name; });

}  // namespace
}  // namespace scenara
