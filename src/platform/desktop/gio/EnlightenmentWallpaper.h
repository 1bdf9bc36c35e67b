#pragma once

#include <memory>
#include <string>

#include "platform/desktop/WallpaperBackend.h"

namespace scenara::desktop {

// Enlightenment, over its msgbus module's interface on the session bus
// (org.enlightenment.wm.service, /org/enlightenment/wm/RemoteObject,
// org.enlightenment.wm.Desktop.Background): the background of the first desk is removed and the
// file added as it (Del(0, 0, 0), then Add(0, 0, 0, path)), which reads the file anew. E paints
// its own background over the root window, so nothing else shows there. When the module is not
// loaded (the standard profile does not load it) the call is refused and standard error says once
// how to load it (kEnlightenmentMsgbusHint).
std::unique_ptr<WallpaperBackend> MakeEnlightenmentBackend();

inline constexpr char kEnlightenmentMsgbusHint[] =
    "Scenara: Enlightenment's background can be set only through its msgbus module, which is not "
    "loaded: load it in Settings > Modules > System > DBus Extension (msgbus), then change the "
    "wallpaper again.";

}  // namespace scenara::desktop
