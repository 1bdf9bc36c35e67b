#pragma once

#include <string>

namespace scenara {

// The action and flags of SystemParametersInfoA, with the values of the system's
// SPI_SETDESKWALLPAPER, SPIF_UPDATEINIFILE and SPIF_SENDWININICHANGE, in names of their own.
namespace spi {
inline constexpr unsigned SetDeskWallpaper = 20;
}  // namespace spi
namespace spif {
inline constexpr unsigned UpdateIniFile = 1;
inline constexpr unsigned SendWinIniChange = 2;
}  // namespace spif

// The desktop's wallpaper.
class Wallpaper {
  public:
    virtual ~Wallpaper() = default;

    // With uiAction spi::SetDeskWallpaper and uiParam 0: makes the bitmap file at `path` the
    // desktop wallpaper, keeping how the desktop lays it out. With spif::UpdateIniFile in fWinIni
    // the setting is recorded in the user's profile and survives a new login. Returns false when
    // the desktop refuses; never throws.
    virtual bool SystemParametersInfoA(unsigned uiAction, unsigned uiParam, const std::string& path,
                                       unsigned fWinIni) = 0;
};

}  // namespace scenara
