// Reading stored numbers as 16-bit and 32-bit integers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/Conversions.h"
#include "platform/RuntimeError.h"

namespace scenara {
namespace {

// One text and its outcome, either a value or an error. In the error rows value is written as 0
// and never compared.
struct ConversionCase {
    const char* text;
    std::int64_t value;  // when error is 0
    int error;           // RuntimeError number, 0 for none
};

constexpr int kTypeMismatch = 13;
constexpr int kOverflow = 6;

// Takes the conversion as a callable, so both widths share the same checks. A case passes either
// by returning the value when error is 0 or by throwing a RuntimeError with the expected number
// and description.
template <class F>
void ExpectConversions(F convert, std::initializer_list<ConversionCase> cases) {
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        try {
            // Widened to 64 bits, so results of both widths compare with the table without being
            // cut.
            const std::int64_t v = convert(c.text);
            // Reached only when nothing was thrown, so a text that should have been refused fails
            // here and shows what it became.
            EXPECT_EQ(c.error, 0) << "converted to " << v;
            if (c.error == 0) {
                EXPECT_EQ(v, c.value);
            }
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.Number(), c.error) << e.Description();
            EXPECT_EQ(e.Description(), c.error == kOverflow ? "Overflow" : "Type mismatch");
        }
    }
}

// Halves go to the even neighbour: "1.5" and "2.5" both give 2. The limits apply after rounding,
// so "-32768.5" becomes -32768 and is accepted, while "32767.5" becomes 32768 and overflows.
// Spaces around a number are accepted, but not within it, and a number of any length is an
// overflow, not a type mismatch.
TEST(Conversions, SixteenBitReadsNumbersRoundsHalvesToEvenAndRejectsTheRest) {
    ExpectConversions([](const std::string& t) { return CInt(t); },
                      {
                          {"0", 0, 0},
                          {"10", 10, 0},
                          {"-7", -7, 0},
                          {"+7", 7, 0},
                          {" 42 ", 42, 0},
                          {"007", 7, 0},
                          {"32767", 32767, 0},
                          {"-32768", -32768, 0},
                          {"32768", 0, kOverflow},
                          {"-32769", 0, kOverflow},
                          {"99999999999999999999999", 0, kOverflow},
                          {"0.5", 0, 0},
                          {"1.5", 2, 0},
                          {"2.5", 2, 0},
                          {"3.5", 4, 0},
                          {"-2.5", -2, 0},
                          {"2.51", 3, 0},
                          {"2.49", 2, 0},
                          {".5", 0, 0},
                          {"32766.5", 32766, 0},
                          {"32767.5", 0, kOverflow},  // rounds to 32768
                          {"-32768.5", -32768, 0},
                          {"", 0, kTypeMismatch},
                          {" ", 0, kTypeMismatch},
                          {"abc", 0, kTypeMismatch},
                          {"1a", 0, kTypeMismatch},
                          {"1 2", 0, kTypeMismatch},
                          {".", 0, kTypeMismatch},
                          {"-", 0, kTypeMismatch},
                          {"--1", 0, kTypeMismatch},
                          {"1.2.3", 0, kTypeMismatch},
                      });
}

// "32768" and "-32769", which overflow in 16 bits, convert here. The limit again applies after
// rounding: "2147483646.5" goes down to the even 2147483646, while "2147483647.5" goes up to
// 2147483648 and overflows.
TEST(Conversions, ThirtyTwoBitHasItsOwnLimits) {
    ExpectConversions([](const std::string& t) { return CLng(t); },
                      {
                          {"100", 100, 0},
                          {"32768", 32768, 0},
                          {"-32769", -32769, 0},
                          {"2147483647", 2147483647, 0},
                          {"-2147483648", -2147483648LL, 0},
                          {"2147483648", 0, kOverflow},
                          {"-2147483649", 0, kOverflow},
                          {"2147483646.5", 2147483646, 0},
                          {"2147483647.5", 0, kOverflow},
                          {"4.5", 4, 0},
                          {"5.5", 6, 0},
                          {"x10", 0, kTypeMismatch},
                          {"10x", 0, kTypeMismatch},
                      });
}

}  // namespace
}  // namespace scenara
