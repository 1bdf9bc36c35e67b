#pragma once

#include <cstdint>

#include "platform/toolkit/Form.h"

namespace scenara {

// The mouse messages that a tray notification carries.
namespace wm {
inline constexpr int MouseMove = 512;
inline constexpr int LButtonDown = 513;
inline constexpr int LButtonUp = 514;
inline constexpr int LButtonDblClk = 515;
inline constexpr int RButtonDown = 516;
inline constexpr int RButtonUp = 517;
}  // namespace wm

// The mouse message number that a tray notification carries in the horizontal coordinate `x`
// of a mouse move, given the window's coordinate unit: in twips it is divided by the screen's
// twips per pixel; the result is rounded to the nearest whole number, halves to even.
std::int32_t DecodeTrayMessage(float x, Form::ScaleMode unit, double twipsPerPixelX);

}  // namespace scenara
