#pragma once

#include <memory>

#include "platform/desktop/WallpaperBackend.h"

namespace scenara::desktop {

// XFCE: the last-image properties of channel xfce4-desktop, over xfconf's D-Bus interface.
std::unique_ptr<WallpaperBackend> MakeXfceBackend();

}  // namespace scenara::desktop
