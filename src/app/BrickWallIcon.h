#pragma once

#include "platform/Picture.h"

namespace scenara {

// The program's icon, for the window and the tray: 32 x 32 pixels from the standard 16-colour
// palette, with transparent corners (pixels 0x00000000).
Picture BrickWallIcon();

// The icon's 32 rows of 32 characters, each a palette index in hexadecimal or "." for transparent.
const char* const* BrickWallIconRows();

}  // namespace scenara
