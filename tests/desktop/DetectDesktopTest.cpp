/*
 * Runs DetectDesktop over a table of sessions, each given as environment variables and bus names
 * with the kind expected. The rows fix the order of precedence: a known XDG_CURRENT_DESKTOP comes
 * before the session names and the compositor sockets, these come before the bus names, and a bare
 * display is the last resort. Kinds are compared through KindName, so a failure reads as words.
 * That comparison can only be relied on while the names differ, which the last test checks.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <set>

#include "platform/desktop/Desktop.h"

namespace scenara::desktop {
namespace {

// One row of the table. A variable that is not listed is unset. The text in `what` is shown on
// failure and also becomes the test's name, so it must stay unique even after its punctuation is
// replaced.
struct Session {
    const char* what;
    std::map<std::string, std::string> environment;
    std::vector<std::string> busNames;
    DesktopKind expected;
};

// A bus as most sessions have it, whatever the desktop.
const std::vector<std::string> kCommonBus = {"org.freedesktop.DBus", ":1.4",
                                             "org.freedesktop.Notifications",
                                             "org.freedesktop.portal.Desktop", "org.a11y.Bus"};

// Takes its argument by value and extends that copy, leaving kCommonBus as it is. The table below
// calls this while it is being initialised, which works because objects in one file are
// initialised from top to bottom: kCommonBus must stay defined above kSessions.
std::vector<std::string> CommonBusWith(std::vector<std::string> more) {
    more.insert(more.end(), kCommonBus.begin(), kCommonBus.end());
    return more;
}

// XDG_CURRENT_DESKTOP may be a list: "ubuntu:GNOME" is Gnome, yet "Budgie:GNOME" must be Budgie
// and not Gnome. A name that is not known, such as "i3" or "niri", settles nothing and the search
// goes on. With WAYLAND_DISPLAY set it then ends at Wlroots, even if Xwayland has set DISPLAY too;
// with DISPLAY alone it ends at X11Root. SWAYSOCK is ignored in a session that has only DISPLAY,
// and Xfconf on the bus does not mean Xfce unless another XFCE service is there. When adding a
// rule, add a row for the case it must not catch.
const Session kSessions[] = {
    {"GNOME on Wayland",
     {{"XDG_CURRENT_DESKTOP", "GNOME"},
      {"XDG_SESSION_DESKTOP", "gnome"},
      {"DESKTOP_SESSION", "gnome"},
      {"WAYLAND_DISPLAY", "wayland-0"},
      {"DISPLAY", ":0"}},
     CommonBusWith({"org.gnome.Shell"}),
     DesktopKind::Gnome},
    {"GNOME on Xorg",
     {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"XDG_SESSION_DESKTOP", "gnome-xorg"}, {"DISPLAY", ":0"}},
     CommonBusWith({"org.gnome.Shell"}),
     DesktopKind::Gnome},
    {"Ubuntu",
     {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}, {"DESKTOP_SESSION", "ubuntu"}},
     {},
     DesktopKind::Gnome},
    {"Unity", {{"XDG_CURRENT_DESKTOP", "Unity:Unity7:ubuntu"}}, {}, DesktopKind::Gnome},
    {"Budgie", {{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}}, {}, DesktopKind::Budgie},
    {"Pantheon", {{"XDG_CURRENT_DESKTOP", "Pantheon"}}, {}, DesktopKind::Gnome},
    {"GNOME Flashback", {{"XDG_CURRENT_DESKTOP", "GNOME-Flashback:GNOME"}}, {}, DesktopKind::Gnome},
    {"KDE Plasma 5 on X11",
     {{"XDG_CURRENT_DESKTOP", "KDE"},
      {"DESKTOP_SESSION", "/usr/share/xsessions/plasma"},
      {"KDE_SESSION_VERSION", "5"},
      {"DISPLAY", ":0"}},
     CommonBusWith({"org.kde.plasmashell", "org.kde.KWin"}),
     DesktopKind::Plasma},
    {"KDE Plasma 6 on Wayland",
     {{"XDG_CURRENT_DESKTOP", "KDE"},
      {"XDG_SESSION_DESKTOP", "KDE"},
      {"DESKTOP_SESSION", "plasma"},
      {"WAYLAND_DISPLAY", "wayland-0"}},
     {},
     DesktopKind::Plasma},
    {"XFCE",
     {{"XDG_CURRENT_DESKTOP", "XFCE"}, {"DESKTOP_SESSION", "xfce"}, {"DISPLAY", ":0.0"}},
     CommonBusWith({"org.xfce.Xfconf", "org.xfce.SessionManager"}),
     DesktopKind::Xfce},
    {"MATE", {{"XDG_CURRENT_DESKTOP", "MATE"}, {"DESKTOP_SESSION", "mate"}}, {}, DesktopKind::Mate},
    {"Cinnamon",
     {{"XDG_CURRENT_DESKTOP", "X-Cinnamon"}, {"DESKTOP_SESSION", "cinnamon"}},
     {},
     DesktopKind::Cinnamon},
    {"Cinnamon, older name", {{"XDG_CURRENT_DESKTOP", "Cinnamon"}}, {}, DesktopKind::Cinnamon},
    {"LXQt",
     {{"XDG_CURRENT_DESKTOP", "LXQt"}, {"DESKTOP_SESSION", "lxqt"}, {"DISPLAY", ":0"}},
     {},
     DesktopKind::Lxqt},
    {"LXDE",
     {{"XDG_CURRENT_DESKTOP", "LXDE"}, {"DESKTOP_SESSION", "LXDE"}, {"DISPLAY", ":0"}},
     {},
     DesktopKind::Lxde},
    {"sway",
     {{"XDG_CURRENT_DESKTOP", "sway"},
      {"WAYLAND_DISPLAY", "wayland-1"},
      {"SWAYSOCK", "/run/user/1000/sway-ipc.1000.1234.sock"}},
     {},
     DesktopKind::Sway},
    {"sway started from a console",
     {{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}},
     kCommonBus,
     DesktopKind::Sway},
    {"another wlroots compositor with sway's IPC",
     {{"XDG_CURRENT_DESKTOP", "Wayfire"},
      {"WAYLAND_DISPLAY", "wayland-1"},
      {"SWAYSOCK", "/run/user/1000/ipc.sock"}},
     {},
     DesktopKind::Sway},
    {"Hyprland",
     {{"XDG_CURRENT_DESKTOP", "Hyprland"},
      {"WAYLAND_DISPLAY", "wayland-1"},
      {"HYPRLAND_INSTANCE_SIGNATURE", "abc_123"}},
     {},
     DesktopKind::Hyprland},
    {"Hyprland known by its signature only",
     {{"WAYLAND_DISPLAY", "wayland-1"}, {"HYPRLAND_INSTANCE_SIGNATURE", "abc_123"}},
     {},
     DesktopKind::Hyprland},
    {"session names only: plasmawayland",
     {{"XDG_SESSION_DESKTOP", "plasmawayland"}},
     {},
     DesktopKind::Plasma},
    {"session names only: gnome-xorg", {{"DESKTOP_SESSION", "gnome-xorg"}}, {}, DesktopKind::Gnome},
    {"session names only: Lubuntu", {{"DESKTOP_SESSION", "Lubuntu"}}, {}, DesktopKind::Lxqt},
    {"session names only: hyprland",
     {{"XDG_SESSION_DESKTOP", "hyprland"}},
     {},
     DesktopKind::Hyprland},
    {"openbox on X11 with a bus",
     {{"DESKTOP_SESSION", "openbox"}, {"XDG_SESSION_DESKTOP", "openbox"}, {"DISPLAY", ":0"}},
     kCommonBus,
     DesktopKind::X11Root},
    {"i3 on X11 with a bus",
     {{"XDG_CURRENT_DESKTOP", "i3"}, {"DESKTOP_SESSION", "i3"}, {"DISPLAY", ":1"}},
     kCommonBus,
     DesktopKind::X11Root},
    {"startx with a bare window manager", {{"DISPLAY", ":0"}}, {}, DesktopKind::X11Root},
    {"awesome, known by its service",
     {{"DISPLAY", ":0"}},
     {"org.awesomewm.awful"},
     DesktopKind::Awesome},
    {"Enlightenment",
     {{"XDG_CURRENT_DESKTOP", "Enlightenment"}, {"DISPLAY", ":0"}},
     {},
     DesktopKind::Enlightenment},
    {"awesome, named",
     {{"XDG_CURRENT_DESKTOP", "awesome"}, {"DISPLAY", ":0"}},
     {},
     DesktopKind::Awesome},
    {"nothing at all", {}, {}, DesktopKind::None},
    {"a console with a bus", {{"XDG_SESSION_TYPE", "tty"}}, kCommonBus, DesktopKind::None},
    {"an unknown Wayland compositor with Xwayland",
     {{"XDG_CURRENT_DESKTOP", "niri"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}},
     kCommonBus,
     DesktopKind::Wlroots},
    {"a wlroots compositor without sway's IPC",
     {{"XDG_CURRENT_DESKTOP", "Wayfire"}, {"WAYLAND_DISPLAY", "wayland-1"}},
     {},
     DesktopKind::Wlroots},
    {"empty variables count as unset",
     {{"XDG_CURRENT_DESKTOP", ""}, {"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}},
     {},
     DesktopKind::X11Root},
    {"XDG_CURRENT_DESKTOP is case-insensitive",
     {{"XDG_CURRENT_DESKTOP", "xfce"}},
     {},
     DesktopKind::Xfce},
    {"conflict: XDG_CURRENT_DESKTOP wins over the session name",
     {{"XDG_CURRENT_DESKTOP", "KDE"}, {"XDG_SESSION_DESKTOP", "gnome"}},
     {"org.gnome.Shell"},
     DesktopKind::Plasma},
    {"conflict: the session name wins over the bus",
     {{"DESKTOP_SESSION", "mate"}},
     {"org.kde.plasmashell"},
     DesktopKind::Mate},
    {"conflict: sway nested in GNOME keeps the outer statement",
     {{"XDG_CURRENT_DESKTOP", "GNOME"},
      {"WAYLAND_DISPLAY", "wayland-1"},
      {"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}},
     {"org.gnome.Shell"},
     DesktopKind::Gnome},
    {"conflict: a compositor socket wins over the bus",
     {{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}},
     {"org.gnome.Shell"},
     DesktopKind::Sway},
    {"SWAYSOCK left over in an X11 session",
     {{"SWAYSOCK", "/tmp/old.sock"}, {"DISPLAY", ":0"}},
     {},
     DesktopKind::X11Root},
    {"bus only: plasmashell",
     {{"DISPLAY", ":0"}},
     CommonBusWith({"org.kde.plasmashell"}),
     DesktopKind::Plasma},
    {"bus only: GNOME Shell", {{"DISPLAY", ":0"}}, {"org.gnome.Shell"}, DesktopKind::Gnome},
    {"bus only: Cinnamon", {{"DISPLAY", ":0"}}, {"org.cinnamon"}, DesktopKind::Cinnamon},
    {"bus only: MATE", {{"DISPLAY", ":0"}}, {"org.mate.SettingsDaemon"}, DesktopKind::Mate},
    {"bus only: xfdesktop", {{"DISPLAY", ":0"}}, {"org.xfce.xfdesktop"}, DesktopKind::Xfce},
    {"bus only: Xfconf with the XFCE panel",
     {{"DISPLAY", ":0"}},
     {"org.xfce.Xfconf", "org.xfce.Panel"},
     DesktopKind::Xfce},
    {"bus only: Xfconf alone is a lone XFCE program",
     {{"DISPLAY", ":0"}},
     {"org.xfce.Xfconf"},
     DesktopKind::X11Root},
    {"bus only: LXQt session", {{"DISPLAY", ":0"}}, {"org.lxqt.session"}, DesktopKind::Lxqt},
    {"bus only: LXDE session", {{"DISPLAY", ":0"}}, {"org.lxde.SessionManager"}, DesktopKind::Lxde},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Session.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Session& s, std::ostream* os) {
    *os << s.what;
}

class DetectDesktopTest : public ::testing::TestWithParam<Session> {};

TEST_P(DetectDesktopTest, FindsTheDesktop) {
    const Session& s = GetParam();
    // The session is passed in as data, so a row can describe a desktop that this machine does not
    // run.
    EXPECT_EQ(KindName(DetectDesktop({s.environment, s.busNames})), KindName(s.expected)) << s.what;
}

// Makes a test name from each description, as GoogleTest accepts only letters, digits and
// underscores there. Each run of other characters becomes one underscore, and such characters at
// the start are dropped: "session names only: gnome-xorg" becomes "session_names_only_gnome_xorg".
// Two descriptions that differ only in punctuation would give the same name, which GoogleTest
// rejects for the whole program.
INSTANTIATE_TEST_SUITE_P(Sessions, DetectDesktopTest, ::testing::ValuesIn(kSessions),
                         [](const auto& param) {
                             std::string name;
                             for (const char c : std::string(param.param.what)) {
                                 // The cast matters for bytes outside ASCII: where char is signed
                                 // they are negative, and std::isalnum is undefined for negative
                                 // values other than EOF.
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                                 else if (!name.empty() && name.back() != '_')
                                     name += '_';
                             }
                             return name;
                         });

TEST(KindNameTest, EveryKindHasItsOwnName) {
    // Written out by hand, because C++ cannot list the values of an enum. A kind added to
    // DesktopKind is checked only once it is added here too.
    const DesktopKind kinds[] = {
        DesktopKind::None,   DesktopKind::X11Root, DesktopKind::Gnome,        DesktopKind::Cinnamon,
        DesktopKind::Mate,   DesktopKind::Xfce,    DesktopKind::Plasma,       DesktopKind::Lxqt,
        DesktopKind::Lxde,   DesktopKind::Sway,    DesktopKind::Hyprland,     DesktopKind::Wlroots,
        DesktopKind::Budgie, DesktopKind::Awesome, DesktopKind::Enlightenment};
    // A set drops duplicates, so two kinds sharing a name would leave 14 names for the 15 kinds
    // and fail the comparison.
    std::set<std::string> names;
    for (const auto kind : kinds) names.insert(KindName(kind));
    EXPECT_EQ(names.size(), std::size(kinds));
    // This one name is fixed to the letter; the others only have to differ from each other.
    EXPECT_EQ(KindName(DesktopKind::X11Root), "x11-root");
}

}  // namespace
}  // namespace scenara::desktop
