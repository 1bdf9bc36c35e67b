#pragma once

#include <string>

#include "platform/Wallpaper.h"

namespace scenara {

// The desktop's wallpaper on Windows, through SystemParametersInfoA (SystemParametersInfoW for a
// path outside ASCII).
class Win32Wallpaper final : public Wallpaper {
  public:
    bool SystemParametersInfoA(unsigned uiAction, unsigned uiParam, const std::string& path,
                               unsigned fWinIni) override;
};

}  // namespace scenara
