#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/WallpaperBackend.h"

namespace scenara::desktop {

// The desktops whose wallpaper we know how to set.
enum class DesktopKind {
    None,     // no display at all: nothing can be set
    X11Root,  // an X11 window manager with no desktop of its own: the root window
    Gnome,    // GNOME, Unity, Pantheon
    Budgie,
    Cinnamon,
    Mate,
    Xfce,
    Plasma,  // KDE Plasma 5 and 6
    Lxqt,
    Lxde,
    Sway,  // sway and other wlroots compositors that take swaymsg
    Hyprland,
    Wlroots,  // another Wayland compositor: a swaybg of our own draws the background
    Awesome,  // the awesome window manager: the root window, shown again after its restarts
    Enlightenment,
};

std::string KindName(DesktopKind kind);

// Makes the backend for the desktops of one family; nullptr for a desktop it does not serve.
using BackendMaker = std::unique_ptr<WallpaperBackend> (*)(DesktopKind kind);

// What the detection looks at: the session's environment and the names that answer on the
// session bus.
struct SessionFacts {
    std::map<std::string, std::string> environment;  // only the variables that are set
    std::vector<std::string> busNames;               // empty when there is no session bus
};

// The running desktop, from the facts alone. The first of these that names a desktop decides,
// from the most deliberate statement to the weakest sign:
//  1. XDG_CURRENT_DESKTOP, a colon-separated list read in order, case-insensitive: GNOME, Unity,
//     Pantheon give Gnome, Budgie its own; X-Cinnamon and Cinnamon, MATE, XFCE, KDE (Plasma), LXQt,
//     LXDE, sway, Hyprland, awesome and Enlightenment their own. ("ubuntu:GNOME" skips "ubuntu" and
//     finds GNOME.)
//  2. XDG_SESSION_DESKTOP, then DESKTOP_SESSION (which may be a path to the session file): gnome,
//     gnome-xorg, ubuntu, unity, budgie-desktop, pantheon, cinnamon, mate, xfce, xubuntu, plasma,
//     plasmawayland, kde-plasma, lxqt, lubuntu, LXDE, sway, hyprland...
//  3. On Wayland (WAYLAND_DISPLAY set), the compositor's own socket variables, which it gives only
//     to its clients: HYPRLAND_INSTANCE_SIGNATURE gives Hyprland, SWAYSOCK gives Sway (any
//     compositor that speaks sway's IPC). They come before the bus because the bus is shared by
//     everything the user runs, nested sessions included.
//  4. The services on the session bus: org.kde.plasmashell (Plasma), org.gnome.Shell (Gnome),
//     org.cinnamon (Cinnamon), org.mate.* session names (Mate), org.xfce.xfdesktop, or
//     org.xfce.Xfconf together with the XFCE session manager or panel (Xfce: xfconfd alone also
//     runs for lone XFCE programs), org.lxqt.session (Lxqt), org.lxde.SessionManager (Lxde),
//     org.awesomewm.awful (Awesome).
//  5. DISPLAY without WAYLAND_DISPLAY: X11Root, whatever window manager runs, since one with no
//     desktop of its own (openbox, i3...) has none of the signs above even with a bus running.
//  6. On Wayland, any other compositor: Wlroots, whose layer-shell background swaybg draws (its
//     Xwayland root window, if any, is never seen); a compositor without layer shell refuses it.
//  7. Otherwise None.
DesktopKind DetectDesktop(const SessionFacts& facts);

// The facts of this process's session: its environment and, within kTimeLimit, the session bus.
SessionFacts ReadSessionFacts();

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when that socket
// exists; empty when there is none, and in a build without GIO. No bus is ever started.
std::string SessionBusAddress();

// The names owned on the bus at `address` (org.freedesktop.DBus.ListNames), asked within `limit`.
// Empty when there is no bus, it refuses, or it does not answer in time (and in a build without
// GIO); never aborts.
std::vector<std::string> ListBusNames(const std::string& address, std::chrono::milliseconds limit);

}  // namespace scenara::desktop
