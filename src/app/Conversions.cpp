/*
 * Turns stored text into whole numbers in two ways. CInt and CLng share one lenient parser, which
 * works in double and rounds, and a template that checks the range of the target type; they fail
 * by raising an error. WholeNumberIn takes plain digits only and answers with an empty optional
 * instead.
 */
#include "app/Conversions.h"

#include <cmath>
#include <limits>

#include "platform/RuntimeError.h"

namespace scenara {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The text's value, rounded half to even, or RuntimeError 13. Values far beyond any width come
// back as +-infinity-like large doubles, which the caller rejects as overflow.
double ParseRounded(const std::string& text) {
    std::size_t i = 0, n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    while (n > i && IsBlank(text[n - 1])) --n;
    bool negative = false;
    // Blanks are trimmed before the sign but not after it, so "-5" is read and "- 5" fails.
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // A double cannot wrap round as an integer would, so a very long run of digits still ends up
    // too large for the range check.
    double whole = 0;
    bool digits = false;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        whole = whole * 10 + (text[i] - '0');
        digits = true;
    }
    double fraction = 0;
    if (i < n && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
            fraction += (text[i] - '0') * scale;
            scale /= 10;
            digits = true;
        }
    }
    // At least one digit is needed, on either side of the point: "5." and ".5" pass, while "", "-"
    // and "." fail. Anything left over, as in "12a", fails too.
    if (!digits || i != n)
        err::raise(err::TypeMismatch);
    // Rounding works on the magnitude and the sign comes last: "2.5" gives 2, "3.5" gives 4 and
    // "-2.5" gives -2.
    double rounded = whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0))
        rounded += 1;
    return negative ? -rounded : rounded;
}

template <class T>
T Convert(const std::string& text) {
    const double v = ParseRounded(text);
    // Checked after rounding and before the cast, which would be undefined for a value out of
    // range. For 16 bits "32767.5" rounds to 32768 and overflows, while "-32768.5" rounds to
    // -32768 and fits.
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        err::raise(err::Overflow);
    return static_cast<T>(v);
}

}  // namespace

std::int16_t CInt(const std::string& text) {
    return Convert<std::int16_t>(text);
}
std::int32_t CLng(const std::string& text) {
    return Convert<std::int32_t>(text);
}

std::optional<int> WholeNumberIn(const std::string& text, int min, int max) {
    // Nine digits reach at most 999999999, which fits a 32-bit int, so the loop below cannot
    // overflow. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < min || v > max)
        return std::nullopt;
    return v;
}

}  // namespace scenara
