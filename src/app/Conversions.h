#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace scenara {

// Reads a text as a number the way the program's stored numbers are read: blanks around it,
// an optional sign, digits and an optional fraction, rounded to the nearest whole number with
// halves to the even neighbour. Fails with RuntimeError 13 for a text that is not a number and
// 6 for a number that does not fit the width.
std::int16_t CInt(const std::string& text);
std::int32_t CLng(const std::string& text);

// The value of a text of digits alone (no sign, blanks or fraction), when it lies within
// [min, max]; nothing otherwise.
std::optional<int> WholeNumberIn(const std::string& text, int min, int max);

}  // namespace scenara
