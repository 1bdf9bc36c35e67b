#pragma once

#include <memory>
#include <string>

#include "platform/Picture.h"
#include "platform/desktop/WallpaperBackend.h"

namespace scenara::desktop {

// The root window of the X display `displayName` (empty: $DISPLAY), for window managers with no
// desktop of their own: the bitmap, loaded with `loader`, scaled to fill each monitor keeping its
// aspect ratio, becomes the root window's background pixmap and is named in _XROOTPMAP_ID and
// ESETROOT_PMAP_ID, where pseudo-transparent terminals look for it.
std::unique_ptr<WallpaperBackend> MakeX11RootBackend(PictureLoader& loader,
                                                     const std::string& displayName = {});

}  // namespace scenara::desktop
