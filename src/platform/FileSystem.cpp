/*
 * Orders two names by walking both at once, each with its own index, until something differs. Runs
 * of digits count as whole numbers, and other bytes are compared singly with only ASCII letters
 * folded. If one name ends first it comes first.
 */
#include "platform/FileSystem.h"

namespace scenara {

namespace {

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
unsigned char Folded(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

}  // namespace

bool FileManagerOrder(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (IsDigit(ca) && IsDigit(cb)) {
            // Compare the runs of digits by value: without leading zeros, the longer is larger.
            std::size_t ea = i, eb = j;
            while (ea < a.size() && IsDigit(static_cast<unsigned char>(a[ea]))) ++ea;
            while (eb < b.size() && IsDigit(static_cast<unsigned char>(b[eb]))) ++eb;
            std::size_t sa = i, sb = j;
            while (sa + 1 < ea && a[sa] == '0') ++sa;
            while (sb + 1 < eb && b[sb] == '0') ++sb;
            // "img007" against "img10" leaves "7" and "10", so the shorter run comes first.
            // Comparing lengths and then text avoids converting to a number, which a long run
            // could overflow.
            if (ea - sa != eb - sb)
                return ea - sa < eb - sb;
            const int c = a.compare(sa, ea - sa, b, sb, eb - sb);
            if (c != 0)
                return c < 0;
            i = ea;
            j = eb;
            continue;
        }
        if (Folded(ca) != Folded(cb))
            return Folded(ca) < Folded(cb);
        ++i;
        ++j;
    }
    if ((i < a.size()) != (j < b.size()))
        return j < b.size();
    // Reached by names such as "A1" and "a01"; identical names give false, as a sort requires.
    return a < b;
}

}  // namespace scenara
