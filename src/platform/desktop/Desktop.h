#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/WallpaperBackend.h"

namespace scenara::desktop {

// The desktops whose wallpaper we know how to set.
enum class DesktopKind {
    None,      // no display at all: nothing can be set
    X11Root,   // an X11 window manager with no desktop of its own: the root window
    Gnome,     // GNOME, Unity, Budgie, Pantheon
    Cinnamon,
    Mate,
    Xfce,
    Plasma,    // KDE Plasma 5 and 6
    Lxqt,
    Lxde,
    Sway,      // sway and other wlroots compositors that take swaymsg
    Hyprland,
};

std::string KindName(DesktopKind kind);

// What the detection looks at: the session's environment and the names that answer on the
// session bus.
struct SessionFacts {
    std::map<std::string, std::string> environment;  // only the variables that are set
    std::vector<std::string> busNames;               // empty when there is no session bus
};

// The running desktop, from the facts alone.
DesktopKind DetectDesktop(const SessionFacts& facts);

// The facts of this process's session: its environment and, within kTimeLimit, the session bus.
SessionFacts ReadSessionFacts();

}  // namespace scenara::desktop
