#include "app/TrayIconRecord.h"

#include <cstdint>

namespace scenara {
namespace {

// Decodes one UTF-8 character at `i`, advancing `i`; invalid bytes give U+FFFD one at a time.
char32_t NextCodePoint(const std::string& s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

}  // namespace

void FillTip(NOTIFYICONDATA& record, const std::string& text) {
    auto& tip = record.szTip;
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size() && n < tip.size() - 1;) {
        const char32_t cp = NextCodePoint(text, i);
        if (cp == 0)
            break;  // a NUL in the text ends it
        tip[n++] = cp;
    }
    tip[n++] = U'\0';
    for (; n < tip.size(); ++n) tip[n] = U' ';
}

}  // namespace scenara
