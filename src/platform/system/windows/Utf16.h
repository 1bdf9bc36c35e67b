#pragma once

#include <string>
#include <string_view>

namespace scenara {

// Text is UTF-8 inside the program and UTF-16 at every Win32 call. Ill-formed input is converted
// with U+FFFD in place of each bad sequence.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);

// Whether `s` is ASCII alone: the 8-bit ("A") calls take it as it is in every code page.
inline bool Ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

}  // namespace scenara
