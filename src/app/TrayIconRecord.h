#pragma once

#include <string>

#include "platform/NotifyIcon.h"

namespace scenara {

// Writes `text` into the 64-character tip field: the text, one NUL, then blanks to the end of
// the field. A text of more than 63 characters is cut to its first 63. `text` is UTF-8; a byte
// that is not part of a valid sequence counts as one character (U+FFFD).
void FillTip(NOTIFYICONDATA& record, const std::string& text);

}  // namespace scenara
