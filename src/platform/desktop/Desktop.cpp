/*
 * Decides which desktop the session runs, from environment variables and the names on the session
 * bus. ReadSessionFacts gathers both into a SessionFacts, and DetectDesktop judges from that
 * record alone, so the same facts give the same answer. The clues are tried from the most explicit
 * to the vaguest: the desktop's declared name, the session's name, a compositor's own variable,
 * the bus names, and last the bare presence of a display. The first clue that is recognized ends
 * the search.
 */
#include "platform/desktop/Desktop.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace scenara::desktop {

// The switch has no default label, so a compiler that warns of unhandled enumerators can point out
// a kind added without a name.
std::string KindName(DesktopKind kind) {
    switch (kind) {
        case DesktopKind::None:
            return "none";
        case DesktopKind::X11Root:
            return "x11-root";
        case DesktopKind::Gnome:
            return "gnome";
        case DesktopKind::Budgie:
            return "budgie";
        case DesktopKind::Cinnamon:
            return "cinnamon";
        case DesktopKind::Mate:
            return "mate";
        case DesktopKind::Xfce:
            return "xfce";
        case DesktopKind::Plasma:
            return "plasma";
        case DesktopKind::Lxqt:
            return "lxqt";
        case DesktopKind::Lxde:
            return "lxde";
        case DesktopKind::Sway:
            return "sway";
        case DesktopKind::Hyprland:
            return "hyprland";
        case DesktopKind::Wlroots:
            return "wlroots";
        case DesktopKind::Awesome:
            return "awesome";
        case DesktopKind::Enlightenment:
            return "enlightenment";
    }
    // Reached only by a value that is none of the enumerators.
    return "none";
}

namespace {

std::string Lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char may hold.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A variable set to nothing counts as absent. The pointer leads into `facts`, so it must not
// outlive them.
const std::string* Find(const SessionFacts& facts, const char* name) {
    const auto it = facts.environment.find(name);
    return it == facts.environment.end() || it->second.empty() ? nullptr : &it->second;
}

// One entry of XDG_CURRENT_DESKTOP, lower case.
std::optional<DesktopKind> FromCurrentDesktop(const std::string& name) {
    // Entries are compared whole, so each spelling needs its own line: "budgie-desktop" would not
    // be found through "budgie".
    static const std::pair<const char*, DesktopKind> kNames[] = {
        {"gnome", DesktopKind::Gnome},       {"unity", DesktopKind::Gnome},
        {"budgie", DesktopKind::Budgie},     {"budgie-desktop", DesktopKind::Budgie},
        {"pantheon", DesktopKind::Gnome},    {"x-cinnamon", DesktopKind::Cinnamon},
        {"cinnamon", DesktopKind::Cinnamon}, {"mate", DesktopKind::Mate},
        {"xfce", DesktopKind::Xfce},         {"kde", DesktopKind::Plasma},
        {"lxqt", DesktopKind::Lxqt},         {"lxde", DesktopKind::Lxde},
        {"sway", DesktopKind::Sway},         {"hyprland", DesktopKind::Hyprland},
        {"awesome", DesktopKind::Awesome},   {"enlightenment", DesktopKind::Enlightenment},
    };
    for (const auto& [known, kind] : kNames) {
        if (name == known)
            return kind;
    }
    return std::nullopt;
}

// A session name (XDG_SESSION_DESKTOP, DESKTOP_SESSION), lower case, without its folder. Session
// names carry suffixes (gnome-xorg, plasmawayland, cinnamon2d), so their beginning is compared.
std::optional<DesktopKind> FromSessionName(const std::string& name) {
    // No prefix here begins another one, so their order is free; keep it so, or put the longer one
    // first.
    static const std::pair<const char*, DesktopKind> kPrefixes[] = {
        {"gnome", DesktopKind::Gnome},
        {"ubuntu", DesktopKind::Gnome},
        {"unity", DesktopKind::Gnome},
        {"budgie", DesktopKind::Budgie},
        {"pantheon", DesktopKind::Gnome},
        {"cinnamon", DesktopKind::Cinnamon},
        {"mate", DesktopKind::Mate},
        {"xfce", DesktopKind::Xfce},
        {"xubuntu", DesktopKind::Xfce},
        {"plasma", DesktopKind::Plasma},
        {"kde", DesktopKind::Plasma},
        {"lxqt", DesktopKind::Lxqt},
        {"lubuntu", DesktopKind::Lxqt},
        {"lxde", DesktopKind::Lxde},
        {"sway", DesktopKind::Sway},
        {"hyprland", DesktopKind::Hyprland},
        {"enlightenment", DesktopKind::Enlightenment},
    };
    for (const auto& [prefix, kind] : kPrefixes) {
        // Searching back from position 0 tests the beginning only: "xubuntu" does not match
        // "ubuntu" and goes on to its own entry.
        if (name.rfind(prefix, 0) == 0)
            return kind;
    }
    return std::nullopt;
}

// The order of the tests decides when names of several desktops are on the bus: the first match
// wins.
std::optional<DesktopKind> FromBus(const std::vector<std::string>& names) {
    const auto has = [&](const std::string& wanted) {
        return std::find(names.begin(), names.end(), wanted) != names.end();
    };
    const auto hasPrefix = [&](const std::string& prefix) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
    };
    if (has("org.kde.plasmashell"))
        return DesktopKind::Plasma;
    if (has("org.gnome.Shell"))
        return DesktopKind::Gnome;
    if (has("org.cinnamon"))
        return DesktopKind::Cinnamon;
    if (hasPrefix("org.mate."))
        return DesktopKind::Mate;
    // Xfconf alone is not enough evidence; it counts only beside the session manager or the panel.
    if (has("org.xfce.xfdesktop") ||
        (has("org.xfce.Xfconf") && (has("org.xfce.SessionManager") || has("org.xfce.Panel"))))
        return DesktopKind::Xfce;
    if (has("org.lxqt.session"))
        return DesktopKind::Lxqt;
    if (has("org.lxde.SessionManager"))
        return DesktopKind::Lxde;
    if (has("org.awesomewm.awful"))
        return DesktopKind::Awesome;
    return std::nullopt;
}

}  // namespace

DesktopKind DetectDesktop(const SessionFacts& facts) {
    if (const auto* current = Find(facts, "XDG_CURRENT_DESKTOP")) {
        const std::string list = Lower(*current);
        // Unknown entries are passed over: "ubuntu:GNOME" finds nothing for "ubuntu", then gives
        // Gnome. The last entry sets start to size + 1, which ends the loop; an empty entry
        // matches nothing.
        for (std::size_t start = 0; start <= list.size();) {
            auto end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            if (const auto kind = FromCurrentDesktop(list.substr(start, end - start)))
                return *kind;
            start = end + 1;
        }
    }
    for (const char* variable : {"XDG_SESSION_DESKTOP", "DESKTOP_SESSION"}) {
        if (const auto* session = Find(facts, variable)) {
            // The value may be a path: "/usr/share/xsessions/plasma" gives "plasma". Without a
            // slash, npos + 1 wraps to 0 and the whole value is kept.
            const std::string name = Lower(session->substr(session->rfind('/') + 1));
            if (const auto kind = FromSessionName(name))
                return *kind;
        }
    }
    // The compositor variables below count only together with a Wayland display; without one the
    // bus names are asked next.
    const bool wayland = Find(facts, "WAYLAND_DISPLAY") != nullptr;
    if (wayland && Find(facts, "HYPRLAND_INSTANCE_SIGNATURE"))
        return DesktopKind::Hyprland;
    if (wayland && Find(facts, "SWAYSOCK"))
        return DesktopKind::Sway;
    if (const auto kind = FromBus(facts.busNames))
        return *kind;
    // Must come before the DISPLAY test: a Wayland session often sets DISPLAY too, for XWayland,
    // and would be taken for a plain X11 one.
    if (wayland)
        return DesktopKind::Wlroots;
    if (Find(facts, "DISPLAY"))
        return DesktopKind::X11Root;
    return DesktopKind::None;
}

SessionFacts ReadSessionFacts() {
    SessionFacts facts;
    for (const char* name :
         {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "XDG_SESSION_TYPE",
          "WAYLAND_DISPLAY", "SWAYSOCK", "HYPRLAND_INSTANCE_SIGNATURE", "DISPLAY"}) {
        // getenv gives null for an unset variable; unset and empty ones are both left out.
        if (const char* value = std::getenv(name); value && *value)
            facts.environment[name] = value;
    }
    facts.busNames = ListBusNames(SessionBusAddress(), kTimeLimit);
    return facts;
}

}  // namespace scenara::desktop
