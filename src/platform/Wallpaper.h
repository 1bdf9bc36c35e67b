#pragma once

#include <string>

namespace scenara {

inline constexpr unsigned SPI_SETDESKWALLPAPER = 20;
inline constexpr unsigned SPIF_UPDATEINIFILE = 1;
inline constexpr unsigned SPIF_SENDWININICHANGE = 2;

// The desktop's wallpaper.
class Wallpaper {
  public:
    virtual ~Wallpaper() = default;

    // With uiAction SPI_SETDESKWALLPAPER and uiParam 0: makes the bitmap file at `path` the
    // desktop wallpaper, keeping how the desktop lays it out. With SPIF_UPDATEINIFILE in fWinIni
    // the setting is recorded in the user's profile and survives a new login. Returns false when
    // the desktop refuses; never throws.
    virtual bool SystemParametersInfoA(unsigned uiAction, unsigned uiParam, const std::string& path,
                                       unsigned fWinIni) = 0;
};

}  // namespace scenara
