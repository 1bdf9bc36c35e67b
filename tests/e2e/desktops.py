"""Real desktops on a private display: their own wallpaper renderer and panel, and the program in
them, driven as a user drives it.

A DesktopSession starts Xvfb (1024 x 768), a private session bus whose services get the session's
HOME and XDG folders, and one desktop of DESKTOPS: its window manager, the program that draws its
wallpaper and its panel with a tray. Each step a test needs is one method:

    with DesktopSession("lxqt") as d:
        folder = d.picture_folder({"picture.jpg": "tests/data/jpeg/testorig.jpg"})
        app = d.start_scenara(program, [folder])
        d.wait_wallpaper("tests/data/jpeg/testorig.jpg")
        icon = d.wait_icon()                       # found by its pixels in the panel
        d.click(*icon.center)                      # left click: the window comes back
        menu = d.open_menu(d.wait_icon())          # right click: the menu's rectangle
        d.menu_entries(menu)                       # how many entries the keyboard walks
        d.choose(2)                                # Change
        d.minimise(d.main_window(app).id)

The checks that fail today because of a known fault of the program are marked by the
KNOWN_FAULT_* flags below; test_desktops.py expects them to fail while a flag is set.

What differs between desktops is in one Desktop record each: its environment, how it starts,
how it lays a picture out by default, which tray protocol its panel speaks, where its panel is.
sway runs as an unprivileged user (it refuses to run as root): there the session's folder belongs
to that user, the screen is read with grim and the pointer is a virtual pointer.

As a command it starts one desktop with the program and writes a screenshot:

    python3 tests/e2e/desktops.py DESKTOP PROGRAM SCREENSHOT.png
"""

from __future__ import annotations

import copy
import dataclasses
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
from typing import Callable, Optional

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Image, Window  # noqa: E402

SCREEN = (1024, 768)
SLOW = float(os.environ.get("SCENARA_E2E_TIME_SCALE", "1"))
NOBODY = 65534
PARKED = (4, SCREEN[1] // 2)  # where the pointer rests between clicks: over the wallpaper
# A menu walked with the keys: its picture has settled once it stays the same for STILL seconds,
# and a key has moved nothing when nothing changed for UNMOVED seconds (a loaded machine's
# desktop may take a second to draw a highlight).
STILL, UNMOVED = 0.4, 3.0

# The checks that fail today because of a known fault of the program on that desktop: such a
# check is run and expected to fail (unittest.expectedFailure); set the flag to False once it is
# fixed, and the check must pass.
KNOWN_FAULT_MINIMISE_CINNAMON = False  # muffin drops minimise from a skip-taskbar window: the window then keeps its taskbar entry
KNOWN_FAULT_MINIMISE_GNOME = False  # mutter does the same
KNOWN_FAULT_MENU_PLACE_SWAY = False  # the menu opens where the bar asks (ContextMenu x, y)
KNOWN_FAULT_LEFT_CLICK_GNOME = False  # the icon docks in the shell's embedding tray, which passes clicks on
# Enlightenment 0.25's shelf opens an item's exported menu itself on a left click and its own
# gadget menu on a right click, and calls nothing in the item (no Activate, no ContextMenu): no
# click reaches the program, whose menu is reached with the left button there.
KNOWN_FAULT_CLICKS_ENLIGHTENMENT = True

# Pictures laid out over the whole screen: "fill" scales to cover and crops the middle, "stretch"
# scales to the screen's size, "fit" scales to fit inside with bars of `background`, "center"
# leaves the size and puts it in the middle on `background`.
LAYOUTS = ("fill", "stretch", "fit", "center")


def laid_out(path: str, layout: str, background: str = "#000000", size: tuple[int, int] = SCREEN) -> Image:
    """The picture (its first frame) laid out on a screen of `size` as `layout` does it."""
    w, h = size
    steps = {"fill": ["-resize", f"{w}x{h}^", "-gravity", "center", "-extent", f"{w}x{h}"],
             "stretch": ["-resize", f"{w}x{h}!"],
             "fit": ["-resize", f"{w}x{h}", "-background", background, "-gravity", "center", "-extent", f"{w}x{h}"],
             "center": ["-background", background, "-gravity", "center", "-extent", f"{w}x{h}"]}[layout]
    return harness.magick(path, steps)


def brick_squares(image: Image, area: tuple[int, int, int, int], sizes=range(14, 34, 2)) -> list[tuple[int, int, int]]:
    """Squares (x, y, size) inside `area` of `image` that look like the program's icon: grey
    bricks with black mortar; the largest first, and of one size the most alike."""
    x0, y0, aw, ah = area
    crop = image.crop(x0, y0, aw, ah)
    w, h = crop.width, crop.height
    if not w or not h:
        return []
    # Summed-area tables of the two kinds of pixel.
    grey = [[0] * (w + 1) for _ in range(h + 1)]
    dark = [[0] * (w + 1) for _ in range(h + 1)]
    d = crop.data
    for y in range(h):
        gr, dr, g_row, d_row, g_up, d_up = 0, 0, grey[y + 1], dark[y + 1], grey[y], dark[y]
        for x in range(w):
            i = (y * w + x) * 3
            p = (d[i], d[i + 1], d[i + 2])
            gr += harness.is_light_grey(p)
            dr += harness.is_dark(p)
            g_row[x + 1] = g_up[x + 1] + gr
            d_row[x + 1] = d_up[x + 1] + dr

    def count(t, x, y, s):
        return t[y + s][x + s] - t[y][x + s] - t[y + s][x] + t[y][x]

    found = []
    for s in sizes:
        if s > w or s > h:
            continue
        for y in range(0, h - s + 1, 2):
            for x in range(0, w - s + 1, 2):
                g, k = count(grey, x, y, s) / (s * s), count(dark, x, y, s) / (s * s)
                if g > 0.25 and 0.04 < k < 0.6 and g + k > 0.5:
                    found.append((s, g + k, x0 + x, y0 + y))
    found.sort(reverse=True)
    return [(x, y, s) for s, _, x, y in found]


class VncPointer:
    """The pointer of a VNC server (RFB 3.8, no authentication) on a Unix socket: wayvnc turns
    what it is sent into a wlroots virtual pointer, one device for the whole session."""

    def __init__(self, path: str):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        self.sock.connect(path)
        version = self._read(12)
        if not version.startswith(b"RFB 003."):
            raise RuntimeError(f"not an RFB server: {version!r}")
        self.sock.sendall(b"RFB 003.008\n")
        types = self._read(self._read(1)[0])
        if 1 not in types:  # None
            raise RuntimeError(f"the server wants authentication: security types {list(types)}")
        self.sock.sendall(b"\x01")
        if struct.unpack(">I", self._read(4))[0] != 0:
            raise RuntimeError("the server refused the connection")
        self.sock.sendall(b"\x01")  # ClientInit, shared
        _, _, _, name_length = struct.unpack(">HH16sI", self._read(24))
        self._read(name_length)

    def _read(self, n: int) -> bytes:
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise RuntimeError("the VNC server closed the connection")
            data += chunk
        return data

    def event(self, x: int, y: int, buttons: int) -> None:
        """PointerEvent: the pointer at (x, y) with the buttons of the mask (1 left, 4 right) down."""
        self.sock.sendall(struct.pack(">BBHH", 5, buttons, x, y))

    def close(self) -> None:
        self.sock.close()


@dataclasses.dataclass
class Desktop:
    name: str
    title: str
    env: dict[str, str]
    start: Callable[["DesktopSession"], None]
    layout: str  # how it lays a picture out by default, one of LAYOUTS
    background: str  # the colour around a picture that does not cover the screen
    tray: str  # "sni" (StatusNotifierItem over the bus) or "xembed"
    panel: tuple[int, int, int, int]  # where its panel with the tray is
    wallpaper_area: tuple[int, int, int, int] = (160, 200, 704, 420)  # clear of panels, icons, notices
    # How a user hides a window there: "x11", the window manager's iconify (xdotool
    # windowminimize); "x11-settled", the same a moment after the window came up; "scratchpad",
    # sway's scratchpad (it has no minimise).
    minimise: str = "x11"
    nested: bool = False  # the program runs on a display inside the desktop's own window
    as_nobody: bool = False
    # Restarts the desktop's window manager or panel as a user does (its own command), and
    # returns once it has started again; None where it has nothing of the kind.
    restart: Optional[Callable[["DesktopSession"], None]] = None
    menu_button: int = 3  # the button on the icon that opens the program's menu there


# ---- starting each desktop -----------------------------------------------------------------------

def _start_lxqt(d: "DesktopSession") -> None:
    d.service(["openbox", "--sm-disable"], "openbox")
    d.wait_wm()
    d.service(["pcmanfm-qt", "--desktop", "--profile=lxqt"], "pcmanfm-qt")
    d.service(["lxqt-panel"], "lxqt-panel")


def _start_lxde(d: "DesktopSession") -> None:
    d.service(["openbox", "--sm-disable"], "openbox")
    d.wait_wm()
    d.service(["pcmanfm", "--desktop", "--profile", "LXDE"], "pcmanfm")
    d.service(["lxpanel", "--profile", "LXDE"], "lxpanel")


def _start_mate(d: "DesktopSession") -> None:
    # marco needs mate-settings-daemon's schemas; openbox keeps the same minimise action.
    d.service(["openbox", "--sm-disable"], "openbox")
    d.wait_wm()
    d.service(["caja", "-n", "--force-desktop"], "caja")
    d.service(["mate-panel"], "mate-panel")


def _start_cinnamon(d: "DesktopSession") -> None:
    d.service(["cinnamon-session", "--session", "cinnamon"], "cinnamon-session")
    d.wait_wm(60)


def _start_plasma(d: "DesktopSession") -> None:
    d.service(["kwin_x11"], "kwin")
    d.wait_wm(60)
    d.service(["plasmashell"], "plasmashell")


def _start_gnome(d: "DesktopSession") -> None:
    d.system_bus()
    d.run(["gsettings", "set", "org.gnome.shell", "enabled-extensions", "['ubuntu-appindicators@ubuntu.com']"])
    d.run(["gsettings", "set", "org.gnome.shell", "welcome-dialog-last-shown-version", "'999'"])
    d.service(["gnome-shell", "--nested", "--wayland"], "gnome-shell")
    d.nested_display("Xwayland")
    # The shell starts in its overview; the desktop is what a user sees after leaving it.
    d.wait_tray_host()
    d.wait_until(lambda: d.has_name("org.gnome.Shell"), 30 * SLOW, "the shell on the bus")
    shell = ["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell",
             "--method"]
    # It opens the overview once its start-up animation ends: close it until it stays closed.
    since = time.monotonic()
    deadline = since + 30 * SLOW
    while time.monotonic() - since < 2 and time.monotonic() < deadline:
        if "true" in d.run([*shell, "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell", "OverviewActive"]):
            d.run([*shell, "org.freedesktop.DBus.Properties.Set", "org.gnome.Shell", "OverviewActive", "<false>"])
            since = time.monotonic()
        time.sleep(0.2)


def _start_sway(d: "DesktopSession") -> None:
    with open(os.path.join(d.home, "sway.config"), "w") as f:
        f.write(f"output * mode {SCREEN[0]}x{SCREEN[1]}\n"
                "xwayland enable\n"
                # The program's window floats at its own place and size, as on the other
                # desktops, so that the wallpaper shows around it.
                "for_window [shell=\"xwayland\"] floating enable\n"
                "bar {\n  position top\n  tray_output *\n  status_command while date +%H:%M; do sleep 60; done\n}\n"
                f"exec env > {d.dir}/sway.env\n")
    d.chown_to_user()
    d.service(["sway", "-c", os.path.join(d.home, "sway.config")], "sway")
    env_file = os.path.join(d.dir, "sway.env")
    d.wait_until(lambda: os.path.exists(env_file) and os.path.getsize(env_file) > 0, 30 * SLOW,
                 "sway to run its exec line")
    time.sleep(0.2)
    with open(env_file) as f:
        found = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    d.extra_env.update(WAYLAND_DISPLAY=found["WAYLAND_DISPLAY"], SWAYSOCK=found.get("SWAYSOCK", ""))
    d.app_display = found["DISPLAY"]
    # Headless sway has no input device: clicks go through wayvnc, which makes a wlroots virtual
    # pointer and keeps it for the whole session. (sway 1.7 crashes in wlroots 0.15 when a
    # pointer device is added to its seat while an Xwayland window exists, so a pointer client
    # per click will not do.)
    vnc = os.path.join(d.runtime_dir, "vnc.sock")
    d.service(["wayvnc", "--unix-socket", vnc], "wayvnc")
    d.wait_until(lambda: os.path.exists(vnc), 10 * SLOW, "wayvnc")
    d.pointer = VncPointer(vnc)


def _start_wlroots(d: "DesktopSession") -> None:
    # sway as a wlroots compositor that the program knows nothing of: its control socket and
    # name are kept from the program, which then draws the background with a swaybg of its own.
    _start_sway(d)
    d.app_extra_env.update(SWAYSOCK="", XDG_CURRENT_DESKTOP="")


def _start_xfce(d: "DesktopSession") -> None:
    # The panel's default layout, as a first login takes it, without asking.
    channels = os.path.join(d.config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(channels, exist_ok=True)
    shutil.copy("/etc/xdg/xfce4/panel/default.xml", os.path.join(channels, "xfce4-panel.xml"))
    d.service(["xfwm4", "--compositor=off"], "xfwm4")
    d.wait_wm()
    d.service(["xfdesktop"], "xfdesktop")
    d.service(["xfce4-panel"], "xfce4-panel")


MARK = "_SCENARA_E2E_BEFORE_RESTART"


def _mark(d: "DesktopSession", wid: int) -> None:
    d.x("xprop", "-id", str(wid), "-f", MARK, "8s", "-set", MARK, "1")


def _restarted_wm(d: "DesktopSession", action: Callable[[], None]) -> None:
    """Runs `action`, which restarts the window manager, and waits until it has taken the screen
    again: the window that names it is a new one (its X id may be the old one's again, so the old
    one is marked)."""
    def check_window() -> Optional[int]:
        value = d.root_prop("_NET_SUPPORTING_WM_CHECK")
        m = re.search(r"0x[0-9a-f]+", value or "")
        return int(m.group(0), 16) if m else None
    _mark(d, check_window())
    action()
    d.wait_until(lambda: (w := check_window()) is not None and d.prop(w, MARK) is None, 30 * SLOW,
                 f"{d.desktop.title} to start again")


def _restarted_panel(d: "DesktopSession", wm_class: str, action: Callable[[], None]) -> None:
    """Runs `action`, which restarts the panel, and waits until a new window of the panel shows
    (the old ones are marked)."""
    def windows() -> list[int]:
        return [w.id for w in d.tree() if wm_class in w.wm_class and d.viewable(w.id)]
    for w in windows():
        _mark(d, w)
    action()
    d.wait_until(lambda: any(d.prop(w, MARK) is None for w in windows()), 30 * SLOW,
                 f"{d.desktop.title}'s panel to start again")


def _restart_xfce(d: "DesktopSession") -> None:
    # `xfce4-panel --restart` execs the panel anew in place, and on a loaded machine the new one
    # can still find the old one's bus name taken and leave ("There is already a running
    # instance"): so the panel is ended, waited for, and started again, as the session would.
    def restart() -> None:
        old = d.service_process("xfce4-panel")
        d.run(["xfce4-panel", "--quit"])
        old.wait(timeout=30 * SLOW)
        d.service(["xfce4-panel"], "xfce4-panel-restarted")
    _restarted_panel(d, "xfce4-panel", restart)


def _start_budgie(d: "DesktopSession") -> None:
    # The panel's default layout, less the status applet: it ends the panel when there is no
    # power service to ask.
    xdg = os.path.join(d.dir, "xdg", "budgie-desktop")
    os.makedirs(xdg, exist_ok=True)
    with open(os.path.join(xdg, "panel.ini"), "w") as f:
        f.write("[Panels]\nPanels=Bottom Panel\n\n"
                "[Bottom Panel]\nChildren=Budgie Menu;Icon Tasklist;Tray;Clock;\nPosition=Bottom\n\n"
                "[Budgie Menu]\nID=Budgie Menu\n\n[Icon Tasklist]\nID=Icon Task List\n\n"
                "[Tray]\nID=System Tray\nAlignment=end\n\n[Clock]\nID=Clock\nAlignment=end\n")
    d.extra_env["XDG_CONFIG_DIRS"] = f"{os.path.dirname(xdg)}:/etc/xdg"
    d.service(["budgie-wm", "--x11", "--replace"], "budgie-wm")
    d.wait_wm(60)
    # Its first start, which writes the default layout, ends with a crash where there is no
    # power service (its log then says so last); the session manager starts it again, as here.
    panel = d.service(["budgie-panel"], "budgie-panel")
    try:
        panel.wait(timeout=30 * SLOW)
        d.service(["budgie-panel"], "budgie-panel-again")
    except subprocess.TimeoutExpired:
        pass


def _restart_budgie(d: "DesktopSession") -> None:
    _restarted_panel(d, "budgie-panel", lambda: d.service(["budgie-panel", "--replace"], "budgie-panel-replaced"))


def _start_flashback(d: "DesktopSession") -> None:
    d.service(["metacity"], "metacity")
    d.wait_wm()
    d.service(["gnome-flashback"], "gnome-flashback")
    d.service(["gnome-panel"], "gnome-panel")


def _start_i3(d: "DesktopSession") -> None:
    with open(os.path.join(d.home, "i3.config"), "w") as f:
        f.write("# i3 config file (v4)\n"
                "font pango:DejaVu Sans 9\n"
                # The program's window floats at its own place and size, as on the other
                # desktops, so that the wallpaper shows around it.
                "for_window [class=\"(?i)scenara\"] floating enable\n"
                "bar {\n  position top\n  status_command while date +%H:%M; do sleep 60; done\n}\n")
    d.service(["i3", "-c", os.path.join(d.home, "i3.config")], "i3")
    d.wait_wm()


def _restart_i3(d: "DesktopSession") -> None:
    _restarted_wm(d, lambda: d.run(["i3-msg", "restart"]))


def _start_awesome(d: "DesktopSession") -> None:
    d.service(["awesome"], "awesome")
    d.wait_wm()


def _restart_awesome(d: "DesktopSession") -> None:
    # Its own key for it in the default keys.
    _restarted_wm(d, lambda: d.key("super+ctrl+r"))


def _start_icewm(d: "DesktopSession") -> None:
    d.service(["icewmbg"], "icewmbg")
    d.service(["icewm"], "icewm")
    d.wait_wm()


def _restart_icewm(d: "DesktopSession") -> None:
    _restarted_wm(d, lambda: d.run(["icewm", "--restart"]))


def _start_fluxbox(d: "DesktopSession") -> None:
    d.service(["fluxbox"], "fluxbox")
    d.wait_wm()


def _restart_fluxbox(d: "DesktopSession") -> None:
    # What the root menu's Restart does; remote commands are off by default, a signal is not.
    pid = d.service_pid("fluxbox")
    _restarted_wm(d, lambda: os.kill(pid, signal.SIGHUP))


def _start_plasma_wayland(d: "DesktopSession") -> None:
    # kwin_wayland carries a file capability that a container's bounding set may lack, which
    # makes the kernel refuse to run it: a copy without it runs the same (it only raises its
    # open-files limit with it).
    kwin = os.path.join(d.dir, "kwin_wayland")
    shutil.copy("/usr/bin/kwin_wayland", kwin)
    d.service([kwin, "--x11-display", d.env()["DISPLAY"], "--width", str(SCREEN[0]), "--height", str(SCREEN[1]),
               "--socket", "wayland-scenara", "--xwayland"], "kwin_wayland")
    d.wait_until(lambda: os.path.exists(os.path.join(d.runtime_dir, "wayland-scenara")), 60 * SLOW,
                 "kwin_wayland's socket")
    d.nested_display("Xwayland")
    d.extra_env.update(WAYLAND_DISPLAY="wayland-scenara")
    # The session starts kded, whose module holds the StatusNotifierItem watcher, before the shell.
    d.service(["env", "QT_QPA_PLATFORM=wayland", "kded5"], "kded5")
    d.wait_until(lambda: d.has_name("org.kde.StatusNotifierWatcher"), 30 * SLOW, "kded's watcher")
    d.service(["env", "QT_QPA_PLATFORM=wayland", "plasmashell"], "plasmashell")


def _replaced_plasmashell(d: "DesktopSession", argv: list[str]) -> None:
    """Starts `plasmashell --replace` and waits until the shell it replaces has ended and the new
    one hosts the tray (the host's name on the bus carries its process id)."""
    old = d.service_process("plasmashell")
    new = d.service(argv, "plasmashell-replaced")
    d.wait_until(lambda: old.poll() is not None, 30 * SLOW, "the replaced plasmashell to end")
    d.wait_until(lambda: d.has_name(f"org.kde.StatusNotifierHost-{new.pid}"), 60 * SLOW,
                 "the new plasmashell's tray")


def _restart_plasma(d: "DesktopSession") -> None:
    _restarted_panel(d, "plasmashell", lambda: _replaced_plasmashell(d, ["plasmashell", "--replace"]))


def _restart_plasma_wayland(d: "DesktopSession") -> None:
    # Its windows are the compositor's own, out of the X server's sight.
    _replaced_plasmashell(d, ["env", "QT_QPA_PLATFORM=wayland", "plasmashell", "--replace"])


def _start_enlightenment(d: "DesktopSession") -> None:
    # The standard profile, which its first-login wizard offers first, without the wizard, and
    # with the msgbus module loaded, as a user loads it for Scenara (Settings, Modules): written
    # into E's own configuration file with eet, E's tool for it. The profile loads the systray
    # module, whose gadget is in its shelf.
    config = os.path.join(d.home, ".e", "e", "config")
    os.makedirs(config, exist_ok=True)
    profile = os.path.join(config, "standard")
    shutil.copytree("/usr/share/enlightenment/data/config/standard", profile)
    cfg, text = os.path.join(profile, "e.cfg"), os.path.join(d.dir, "e.cfg.txt")
    subprocess.run(["eet", "-d", cfg, "config", text], check=True, capture_output=True, timeout=30)
    with open(text) as f:
        decoded = f.read()
    decoded = decoded.replace('group "modules" list {\n', 'group "modules" list {\n'
                              '        group "E_Config_Module" struct {\n'
                              '            value "name" string: "msgbus";\n'
                              '            value "enabled" uchar: 1;\n'
                              '        }\n', 1)
    with open(text, "w") as f:
        f.write(decoded)
    subprocess.run(["eet", "-e", cfg, "config", text, "1"], check=True, capture_output=True, timeout=30)
    d.extra_env["E_CONF_PROFILE"] = "standard"
    d.service(["enlightenment_start"], "enlightenment")
    d.wait_wm(60)
    # On a machine with ACPI but without acpid, E says so in a dialog some time after it has
    # started (later on a loaded machine), over the middle of the screen: the user closes it.
    if not os.path.isdir("/proc/acpi") or os.path.exists("/var/run/acpid.socket"):
        return

    def dialog():
        return next((w for w in d.tree() if w.name == "ACPI Error" and d.viewable(w.id)), None)
    try:
        notice = d.wait_until(dialog, 60 * SLOW, "E's start-up notice", interval=0.5)
    except AssertionError:
        return

    def closed() -> bool:
        if not d.viewable(notice.id):
            return True
        d.x("xdotool", "windowactivate", "--sync", str(notice.id), check=False)
        d.x("xdotool", "key", "Return", check=False)
        return False
    d.wait_until(closed, 20 * SLOW, "E's start-up notice to close", interval=1)


_GTK_ENV = {"NO_AT_BRIDGE": "1", "GTK_A11Y": "none"}

DESKTOPS: dict[str, Desktop] = {d.name: d for d in [
    Desktop("lxqt", "LXQt", {"XDG_CURRENT_DESKTOP": "LXQt", "XDG_CONFIG_DIRS": "/etc/xdg:/usr/share",
                             **_GTK_ENV}, _start_lxqt, layout="stretch", background="#000000", tray="sni",
            panel=(0, 728, 1024, 40)),
    Desktop("lxde", "LXDE", {"XDG_CURRENT_DESKTOP": "LXDE", **_GTK_ENV}, _start_lxde, layout="fill",
            background="#000000", tray="xembed", panel=(0, 740, 1024, 28)),
    Desktop("mate", "MATE", {"XDG_CURRENT_DESKTOP": "MATE", **_GTK_ENV}, _start_mate, layout="fill",
            background="#000000", tray="sni", panel=(0, 0, 1024, 26)),
    Desktop("cinnamon", "Cinnamon", {"XDG_CURRENT_DESKTOP": "X-Cinnamon", "XDG_SESSION_DESKTOP": "cinnamon",
                                     "DESKTOP_SESSION": "cinnamon", **_GTK_ENV}, _start_cinnamon,
            layout="fill", background="#000000", tray="xembed", panel=(0, 728, 1024, 40)),
    Desktop("plasma", "KDE Plasma", {"XDG_CURRENT_DESKTOP": "KDE", "KDE_FULL_SESSION": "true",
                                     "KDE_SESSION_VERSION": "5", "XDG_SESSION_TYPE": "x11",
                                     "DESKTOP_SESSION": "plasma"}, _start_plasma,
            layout="fill", background="#000000", tray="sni", panel=(0, 720, 1024, 48), restart=_restart_plasma),
    Desktop("gnome", "GNOME", {"XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_TYPE": "wayland",
                               "MUTTER_DEBUG_DUMMY_MODE_SPECS": f"{SCREEN[0]}x{SCREEN[1]}", **_GTK_ENV},
            _start_gnome, layout="fill", background="#000000", tray="sni", panel=(0, 0, 1024, 32),
            nested=True),
    Desktop("sway", "sway", {"XDG_CURRENT_DESKTOP": "sway", "WLR_BACKENDS": "headless",
                             "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}, _start_sway,
            layout="fill", background="#000000", tray="sni", panel=(0, 0, 1024, 32), minimise="scratchpad",
            as_nobody=True),
    Desktop("swaybg", "sway without its IPC", {"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                                               "WLR_RENDERER": "pixman"}, _start_wlroots,
            layout="fill", background="#000000", tray="sni", panel=(0, 0, 1024, 32), minimise="none",
            as_nobody=True),
    Desktop("plasmawayland", "KDE Plasma on Wayland",
            {"XDG_CURRENT_DESKTOP": "KDE", "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5",
             "XDG_SESSION_TYPE": "wayland", "DESKTOP_SESSION": "plasmawayland"},
            _start_plasma_wayland, layout="fill", background="#000000", tray="sni", panel=(0, 720, 1024, 48),
            nested=True, restart=_restart_plasma_wayland),
    Desktop("enlightenment", "Enlightenment", {"XDG_CURRENT_DESKTOP": "Enlightenment"}, _start_enlightenment,
            layout="fill", background="#000000", tray="sni", panel=(0, 736, 1024, 32), minimise="x11-settled",
            menu_button=1),
    Desktop("xfce", "XFCE", {"XDG_CURRENT_DESKTOP": "XFCE", **_GTK_ENV}, _start_xfce, layout="fill",
            background="#000000", tray="sni", panel=(0, 0, 1024, 26), restart=_restart_xfce),
    Desktop("budgie", "Budgie", {"XDG_CURRENT_DESKTOP": "Budgie:GNOME", "XDG_SESSION_DESKTOP": "budgie-desktop",
                                 **_GTK_ENV}, _start_budgie, layout="fill", background="#000000", tray="xembed",
            # The panel's right half, with the tray: on the left its menu button's dots, drawn
            # once its icon theme has loaded, look like the icon's bricks.
            panel=(512, 728, 512, 40), restart=_restart_budgie),
    Desktop("flashback", "GNOME Flashback", {"XDG_CURRENT_DESKTOP": "GNOME-Flashback:GNOME", **_GTK_ENV},
            _start_flashback, layout="fill", background="#000000", tray="xembed", panel=(0, 0, 1024, 26)),
    Desktop("i3", "i3", {}, _start_i3, layout="fill", background="#000000", tray="xembed",
            panel=(0, 0, 1024, 24), minimise="scratchpad", restart=_restart_i3),
    Desktop("awesome", "awesome", {}, _start_awesome, layout="fill", background="#000000", tray="xembed",
            panel=(0, 0, 1024, 22), restart=_restart_awesome),
    Desktop("icewm", "IceWM", {}, _start_icewm, layout="fill", background="#000000", tray="xembed",
            panel=(0, 740, 1024, 28), restart=_restart_icewm),
    Desktop("fluxbox", "Fluxbox", {}, _start_fluxbox, layout="fill", background="#000000", tray="xembed",
            panel=(0, 740, 1024, 28), restart=_restart_fluxbox),
]}


class DesktopSession(harness.Session):
    """One desktop of DESKTOPS on its own Xvfb and its own session bus."""

    def __init__(self, name: str, keep_dir: bool = False):
        super().__init__(screen=f"{SCREEN[0]}x{SCREEN[1]}x24", window_manager=False, tray=False,
                         private_home=True, keep_dir=keep_dir)
        self.desktop = DESKTOPS[name]
        self.bus = ""
        self.extra_env: dict[str, str] = {}
        self.app_extra_env: dict[str, str] = {}  # what only the program's environment differs in
        self.app_display = ""  # the display the program's windows are on, when not the Xvfb
        self.app_xauthority = ""
        self.user = self.desktop.as_nobody and os.geteuid() == 0
        self.panel_before: Optional[Image] = None
        self.app_offset = (0, 0)  # where the program's display's (0, 0) is on the screen
        self.menu_before: Optional[Image] = None
        self.pointer: Optional[VncPointer] = None
        self.menu_drawn_by = ""  # whose menu open_menu found: "the program" or "the desktop"
        self.menu_position = 0

    # ---- life cycle ---------------------------------------------------------------------------

    def start(self) -> "DesktopSession":
        if self.desktop.as_nobody:
            return self._start_sway()
        super().start()
        try:
            for sub in (".local/share", ".cache"):
                os.makedirs(os.path.join(self.home, sub), exist_ok=True)
            self.bus = self._start_bus("session")
            self.desktop.start(self)
        except BaseException:
            self.stop()
            raise
        return self

    def _start_sway(self) -> "DesktopSession":
        self.dir = tempfile.mkdtemp(prefix="scenara-desktop-")
        os.chmod(self.dir, 0o755)
        self.runtime_dir = os.path.join(self.dir, "runtime")
        self.home = os.path.join(self.dir, "home")
        self.config_home = os.path.join(self.home, ".config")
        for d in (self.runtime_dir, self.home, self.config_home, os.path.join(self.home, ".cache")):
            os.makedirs(d, mode=0o700, exist_ok=True)
        try:
            self.chown_to_user()
            self.bus = self._start_bus("session")
            self.desktop.start(self)
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self) -> None:
        if self.pointer:
            self.pointer.close()
            self.pointer = None
        super().stop()

    def chown_to_user(self) -> None:
        if self.user:
            for root, dirs, files in os.walk(self.dir):
                for n in [root, *(os.path.join(root, x) for x in dirs + files)]:
                    os.lchown(n, NOBODY, NOBODY)

    def program_for_user(self, program: str) -> str:
        """A copy of the program, with the modules it loads from beside it, where the other user
        may read it: the build may lie in a folder of root's own."""
        bin_dir, lib_dir = os.path.join(self.dir, "bin"), os.path.join(self.dir, "lib", "scenara")
        copy_ = os.path.join(bin_dir, os.path.basename(program))
        if not os.path.exists(copy_):
            os.makedirs(bin_dir, exist_ok=True)
            shutil.copy(program, copy_)
            modules = os.path.join(os.path.dirname(program), "..", "lib", "scenara")
            if os.path.isdir(modules):
                shutil.copytree(modules, lib_dir)
        return copy_

    def _as_user(self, argv: list[str]) -> list[str]:
        if not self.user:
            return argv
        return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--pdeathsig=TERM", "--", *argv]

    def _start_bus(self, kind: str) -> str:
        path = os.path.join(self.dir, f"{kind}-bus")
        proc = self.service(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address=unix:path={path}"],
                            f"dbus-{kind}")
        self.wait_until(lambda: os.path.exists(path) or proc.poll() is not None, 10 * SLOW, f"the {kind} bus")
        if proc.poll() is not None:
            raise AssertionError(self._service_report(proc, f"dbus-{kind}.log"))
        return f"unix:path={path}"

    def system_bus(self) -> None:
        """A second private bus standing in for the system bus."""
        self.extra_env["DBUS_SYSTEM_BUS_ADDRESS"] = self._start_bus("system")

    def env(self, extra: Optional[dict] = None) -> dict:
        env = super().env()
        env.pop("QT_QPA_PLATFORM", None)
        env.update(self.desktop.env)
        env["XDG_DATA_DIRS"] = "/usr/local/share:/usr/share"
        env.setdefault("XDG_CONFIG_DIRS", "/etc/xdg")
        if self.bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        if self.desktop.as_nobody:
            env.pop("DISPLAY", None)
            env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env.update(self.extra_env)
        env.update(extra or {})
        return env

    def service(self, argv: list[str], name: str) -> subprocess.Popen:
        return self._start_service(self._as_user(argv), f"{name}.log")

    def run(self, argv: list[str], env: Optional[dict] = None, timeout: float = 30) -> str:
        r = subprocess.run(self._as_user(argv), env=self.env(env), stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=timeout)
        if r.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
        return r.stdout.decode("utf-8", "replace")

    def client(self, argv: list[str]) -> list[str]:
        # An X server of a desktop run as another user lets that user alone in.
        return self._as_user(argv)

    def service_process(self, name: str) -> subprocess.Popen:
        """The service started as `name`."""
        return next(p for p, log in self._services if log == f"{name}.log")

    def service_pid(self, name: str) -> int:
        """The process id of the service started as `name`."""
        return self.service_process(name).pid

    def report(self) -> str:
        """The tail of every service's log and where the program's icon is, for a failed test."""
        return "\n".join([*(self._service_report(p, log) for p, log in self._services), self.tray_report()])

    def tray_report(self) -> str:
        """The items the panel's watcher lists, and the program's windows that a tray embeds."""
        try:
            items = self.bus_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                  "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                                  "RegisteredStatusNotifierItems").strip()
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            items = f"none ({str(e).strip()[:200]})"
        docked = []
        try:
            v = self.app_view()
            for app in self.apps:
                for w in v.tree():
                    if v.prop(w.id, "_XEMBED_INFO") is not None and v.pid_of(w.id) == app.pid:
                        docked.append(f"{hex(w.id)} in {hex(w.parent or 0)} at {w.rect}, viewable {v.viewable(w.id)}")
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            docked.append(f"? ({e})")
        return f"tray: items {items}; the program's embedded windows: {docked or 'none'}"

    def wait_wm(self, timeout: float = 20) -> None:
        self.wait_until(lambda: self.root_prop("_NET_SUPPORTING_WM_CHECK") is not None, timeout * SLOW,
                        "the window manager to take the screen")

    def nested_display(self, server: str) -> None:
        """Waits for the X server that the desktop (the newest service) starts as its child, and
        takes its display and authority file for the program."""
        parent = self._services[-1][0].pid

        def found():
            r = subprocess.run(["pgrep", "-a", "-P", str(parent)], capture_output=True, text=True)
            for line in r.stdout.splitlines():
                m = re.search(r" (:\d+) ", line)
                if server in line.split(" ", 2)[1] and m and os.path.exists(f"/tmp/.X11-unix/X{m.group(1)[1:]}"):
                    auth = re.search(r"-auth (\S+)", line)
                    return m.group(1), auth.group(1) if auth else ""
            return None
        self.app_display, self.app_xauthority = self.wait_until(found, 60 * SLOW, f"{server} to start")

    # ---- the program --------------------------------------------------------------------------

    def picture_folder(self, pictures: dict[str, str], name: str = "Wallpapers") -> str:
        """A folder in HOME holding copies of pictures, {file name: source path}."""
        folder = os.path.join(self.home, name)
        os.makedirs(folder, exist_ok=True)
        for file_name, source in pictures.items():
            shutil.copy(source, os.path.join(folder, file_name))
        self.chown_to_user()
        return folder

    def app_env(self) -> dict:
        env = {"QT_QPA_PLATFORM": "xcb", **self.app_extra_env}
        if self.app_display:
            env["DISPLAY"] = self.app_display
        if self.app_xauthority:
            env["XAUTHORITY"] = self.app_xauthority
        return env

    def start_scenara(self, program: str, folders: list[str]) -> harness.App:
        """The program with `folders` as its folder list, once the panel's tray is there and the
        panel has settled (its picture then is what the icon is found against)."""
        self.wait_tray_host()
        self.panel_before = self.settled_panel()
        harness.seed_settings(self.config_home, harness.folder_list_rows(folders))
        if self.user:
            program = self.program_for_user(program)
        self.chown_to_user()
        log_name = f"app-{len(self.apps) + 1}.log"
        app = harness.App(self._spawn(self._as_user([program]), log_name, env=self.env(self.app_env())),
                          os.path.join(self.dir, log_name))
        self.apps.append(app)
        return app

    def app_view(self) -> harness.Session:
        """A Session whose X queries and input go to the display the program's windows are on."""
        view = copy.copy(self)
        if self.app_display:
            outer = self

            class View(DesktopSession):
                def env(self, extra=None):
                    return outer.env({**outer.app_env(), **(extra or {})})
            view.__class__ = View
        return view

    def find_main_window(self, pid: int) -> Optional[Window]:
        """The program's main window, however deep the window manager has put it in frames."""
        v = self.app_view()
        for w in v.tree():
            if any("scenara" in c.lower() for c in w.wm_class) and v.prop(w.id, "WM_WINDOW_ROLE") == '"FrmMain"' \
                    and v.pid_of(w.id) == pid:
                return w
        return None

    def main_window(self, app: harness.App, timeout: float = 20) -> Window:
        return self.wait_until(lambda: self.find_main_window(app.pid), timeout * SLOW, "the main window")

    def window_shown(self, wid: int) -> bool:
        return self.app_view().viewable(wid)

    # ---- the tray -----------------------------------------------------------------------------

    def bus_call(self, dest: str, path: str, method: str, *args: str) -> str:
        return self.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method", method, *args])

    def has_name(self, name: str) -> bool:
        try:
            return "true" in self.bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus.NameHasOwner", name)
        except RuntimeError:
            return False

    def sni_host_ready(self) -> bool:
        if not self.has_name("org.kde.StatusNotifierWatcher"):
            return False
        try:
            return "true" in self.bus_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                           "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                                           "IsStatusNotifierHostRegistered")
        except RuntimeError:
            return False

    def xembed_host_ready(self) -> bool:
        # A tray manager owns the tray selection; most also announce themselves with a window
        # holding _NET_SYSTEM_TRAY_ORIENTATION, which is quicker to look for.
        for w in self.tree():
            if w.depth <= 2 and self.prop(w.id, "_NET_SYSTEM_TRAY_ORIENTATION") is not None:
                return True
        return self.selection_owned("_NET_SYSTEM_TRAY_S0")

    def selection_owned(self, selection: str) -> bool:
        """Whether a client owns `selection` on the display (asked through Xlib: no command-line
        tool tells)."""
        import ctypes
        import ctypes.util
        xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XGetSelectionOwner.restype = ctypes.c_ulong
        xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = xlib.XOpenDisplay(self.env()["DISPLAY"].encode())
        if not display:
            return False
        try:
            return xlib.XGetSelectionOwner(display, xlib.XInternAtom(display, selection.encode(), 0)) != 0
        finally:
            xlib.XCloseDisplay(display)

    def wait_tray_host(self, timeout: float = 60) -> None:
        ready = self.sni_host_ready if self.desktop.tray == "sni" else self.xembed_host_ready
        try:
            self.wait_until(ready, timeout * SLOW, f"{self.desktop.title}'s tray", interval=0.25)
        except AssertionError as e:
            raise AssertionError(f"{e}\n{self.report()}") from None

    def settled_panel(self, timeout: float = 30) -> Image:
        """The panel's picture once it has stayed the same for a second."""
        last = self.screenshot(self.desktop.panel)
        since = time.monotonic()
        deadline = since + timeout * SLOW
        while time.monotonic() - since < 1.0 and time.monotonic() < deadline:
            time.sleep(0.25)
            now = self.screenshot(self.desktop.panel)
            if now.data != last.data:
                last, since = now, time.monotonic()
        return last

    def find_icon(self, shot: Optional[Image] = None) -> Optional[Window]:
        """The program's icon in the panel, found by its pixels (grey bricks, black mortar, where
        the panel showed something else before the program started), as a rectangle."""
        shot = shot or self.screenshot()
        px, py = self.desktop.panel[:2]
        for x, y, s in brick_squares(shot, self.desktop.panel):
            here = shot.crop(x, y, s, s)
            before = self.panel_before.crop(x - px, y - py, s, s)
            if (before.width, before.height) == (s, s) and harness.mean_difference(here, before) > 25:
                return Window(0, None, (), x, y, s, s)
        return None

    def park_pointer(self) -> None:
        """Moves the pointer off the panel, so that no icon is drawn highlighted."""
        x, y = PARKED
        if self.desktop.as_nobody:
            if self.pointer:
                self.pointer.event(x, y, 0)
        else:
            self.x("xdotool", "mousemove", str(x), str(y))

    def wait_icon(self, timeout: float = 30) -> Window:
        """The icon once it has kept its place for a moment (panels lay icons out again)."""
        self.park_pointer()
        icon = self.wait_until(self.find_icon, timeout * SLOW, f"the icon in {self.desktop.title}'s panel",
                               interval=0.2)
        while True:
            time.sleep(0.5)
            again = self.wait_until(self.find_icon, timeout * SLOW, "the icon to come back", interval=0.2)
            if abs(again.x - icon.x) <= 2 and abs(again.y - icon.y) <= 2:
                return again
            icon = again

    # ---- the screen ---------------------------------------------------------------------------

    def screenshot(self, rect: Optional[tuple[int, int, int, int]] = None) -> Image:
        if not self.desktop.as_nobody:
            return super().screenshot(rect)
        r = subprocess.run(self._as_user(["grim", "-t", "ppm", "-"]), env=self.env(), capture_output=True,
                           timeout=30, check=True)
        image = Image.from_ppm(r.stdout)
        return image.crop(*rect) if rect else image

    def save_screenshot(self, path: str) -> None:
        shot = self.screenshot()
        ppm = path + ".ppm"
        shot.save_ppm(ppm)
        subprocess.run(["convert", ppm, path], check=True, timeout=60)
        os.remove(ppm)

    def wallpaper_difference(self, picture: str, shot: Optional[Image] = None, layout: str = "") -> float:
        """How far the wallpaper area of the screen is from `picture` laid out as the desktop
        does it by default (or as `layout`): mean difference per channel, 0..255. The
        program's windows, when shown, are left out."""
        shot = shot or self.screenshot()
        want = laid_out(picture, layout or self.desktop.layout, self.desktop.background)
        ax, ay, aw, ah = self.desktop.wallpaper_area
        covered = [(x - 40, y - 40, x + w + 40, y + h + 40) for x, y, w, h in self.shown_windows()]
        total, count = 0, 0
        a, b, width = shot.data, want.data, shot.width
        for y in range(ay, ay + ah, 2):
            spans = [(x0, x1) for x0, y0, x1, y1 in covered if y0 <= y < y1]
            for x in range(ax, ax + aw, 2):
                if any(x0 <= x < x1 for x0, x1 in spans):
                    continue
                i = (y * width + x) * 3
                total += abs(a[i] - b[i]) + abs(a[i + 1] - b[i + 1]) + abs(a[i + 2] - b[i + 2])
                count += 3
        return total / count if count else 255.0

    def shown_windows(self) -> list[tuple[int, int, int, int]]:
        """Where the program's shown windows are on the screen (its main window)."""
        found = []
        for app in self.apps:
            if not app.running():
                continue
            w = self.find_main_window(app.pid)
            if w is not None and self.window_shown(w.id):
                st = self.app_view().state(w.id)
                found.append((st.x + self.app_offset[0], st.y + self.app_offset[1], st.width, st.height))
        return found

    def wait_wallpaper(self, picture: str, timeout: float = 30, tolerance: float = 10.0) -> float:
        best = [255.0]

        def close():
            diff = self.wallpaper_difference(picture)
            best[0] = min(best[0], diff)
            return diff <= tolerance
        try:
            self.wait_until(close, timeout * SLOW, "the wallpaper", interval=0.3)
        except AssertionError as e:
            shot = os.path.join(self.dir, "wallpaper-failed.png")
            self.save_screenshot(shot)
            raise AssertionError(f"{e}: the screen's closest mean difference was {best[0]:.1f} (screen: {shot})") from None
        return best[0]

    # ---- input --------------------------------------------------------------------------------

    def click(self, x: int, y: int, button: int = 1, repeat: int = 1) -> None:
        if not self.desktop.as_nobody:
            return super().click(x, y, button, repeat)
        mask = {1: 1, 3: 4}[button]
        self.pointer.event(x, y, 0)
        time.sleep(0.05)
        for _ in range(repeat):
            self.pointer.event(x, y, mask)
            time.sleep(0.05)
            self.pointer.event(x, y, 0)
            time.sleep(0.08)

    def key(self, *keys: str) -> None:
        v = self.app_view() if self.desktop.as_nobody else self
        for k in keys:
            v.x("xdotool", "key", k)
            time.sleep(0.05)

    def allowed_actions(self, wid: int) -> Optional[set[str]]:
        """_NET_WM_ALLOWED_ACTIONS of a window, or None when the window manager sets none."""
        value = self.app_view().prop(wid, "_NET_WM_ALLOWED_ACTIONS")
        return None if value is None else set(re.findall(r"_NET_WM_ACTION_\w+", value))

    def own_processes(self, name: str) -> list[int]:
        """The processes called `name` that run in this session (with its runtime folder)."""
        found = []
        mark = f"XDG_RUNTIME_DIR={self.runtime_dir}".encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip() != name:
                        continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if mark in f.read().split(b"\0"):
                        found.append(int(pid))
            except OSError:
                pass
        return found

    def minimise(self, wid: int) -> None:
        """Hides the window as a user of that desktop does: minimising, or sway's scratchpad."""
        if self.desktop.minimise == "scratchpad":
            msg = "i3-msg" if self.desktop.name == "i3" else "swaymsg"
            self.run([msg, f"[id={wid}]", "move", "scratchpad"])
        else:
            # As a user sees it: the window shown and the window manager done with mapping it,
            # and minimise offered where the window manager lists what it offers (mutter and
            # muffin offer it only once the window has its taskbar entry).
            v = self.app_view()

            def ready() -> bool:
                allowed = self.allowed_actions(wid)
                return v.viewable(wid) and v.wm_state(wid) == "Normal" and \
                    (allowed is None or "_NET_WM_ACTION_MINIMIZE" in allowed)
            try:
                self.wait_until(ready, 20 * SLOW, f"window {hex(wid)} to be minimisable", interval=0.1)
            except AssertionError as e:
                raise AssertionError(f"{e}: {self.window_report(wid)}") from None
            if self.desktop.minimise == "x11-settled":
                # Enlightenment drops an iconify that comes at once after the window was shown,
                # and the next ones until it is shown again; a user's click comes later.
                time.sleep(0.5 * SLOW)
            v.x("xdotool", "windowminimize", str(wid))

    def window_report(self, wid: int) -> str:
        """What the window manager and the program have set on the window, for a failed step."""
        v = self.app_view()
        try:
            st = v.state(wid)
        except harness.WindowGone:
            return "the window is gone"
        return (f"mapped {st.mapped}, viewable {st.viewable}, WM_STATE {v.wm_state(wid)}, "
                f"_NET_WM_STATE {sorted(v.net_wm_state(wid))}, allowed {sorted(self.allowed_actions(wid) or [])}")

    # ---- the menu -----------------------------------------------------------------------------

    def open_menu(self, icon: Window, timeout: float = 10, button: int = 0) -> tuple[int, int, int, int]:
        """Clicks the icon with the button that opens the program's menu there (or `button`) and
        returns the rectangle of what opened: the changed part of the screen nearest the icon,
        whether the program or the panel draws the menu."""
        before = self.screenshot()
        self.click(*icon.center, button=button or self.desktop.menu_button)
        # The panel itself is left out: its clock and load meters change on their own, and a menu
        # opens beside it.
        panel = self.desktop.panel

        def changed():
            # The program's own menu is a window; a panel that shows the exported menu draws it.
            for app in self.apps:
                if app.running():
                    for w in self.app_view().popups(app.pid):
                        if w.width >= 40 and w.height >= 60:
                            self.menu_drawn_by = "the program"
                            return w.x + self.app_offset[0], w.y + self.app_offset[1], w.width, w.height
            rect = changed_region(before, self.screenshot(), icon.center, ignore=panel)
            self.menu_drawn_by = "the desktop"
            return rect if rect and rect[2] >= 40 and rect[3] >= 60 else None
        # Menus fade and slide in: the menu is there once its rectangle stays the same.
        rect = self.wait_until(changed, timeout * SLOW, "the menu", interval=0.2)
        since = time.monotonic()
        deadline = since + timeout * SLOW
        while time.monotonic() - since < 2 * STILL * SLOW and time.monotonic() < deadline:
            time.sleep(0.2)
            now = self.wait_until(changed, timeout * SLOW, "the menu", interval=0.2)
            if now != rect:
                rect, since = now, time.monotonic()
        self.menu_before = before
        return rect

    def close_menu(self, menu: tuple[int, int, int, int], timeout: float = 10) -> None:
        self.key("Escape")
        self.wait_until(lambda: harness.mean_difference(self.screenshot(menu), self.menu_before.crop(*menu)) < 8,
                        timeout * SLOW, "the menu to close", interval=0.2)

    def _settled(self, rect: tuple[int, int, int, int], timeout: float = 10) -> bytes:
        """The pixels of `rect` once they have stayed the same for `STILL` seconds (a highlight
        or a menu that fades or slides in)."""
        last = self.screenshot(rect).data
        since = time.monotonic()
        deadline = since + timeout * SLOW
        while time.monotonic() - since < STILL * SLOW and time.monotonic() < deadline:
            time.sleep(0.1)
            now = self.screenshot(rect).data
            if now != last:
                last, since = now, time.monotonic()
        return last

    def _after_key(self, key: str, rect: tuple[int, int, int, int], before: bytes) -> bytes:
        """Presses `key` and returns the settled pixels of `rect` once they differ from `before`,
        or `before` when nothing has changed after `UNMOVED` seconds: the key moved nothing."""
        self.key(key)
        deadline = time.monotonic() + UNMOVED * SLOW
        while True:
            now = self.screenshot(rect).data
            if now != before:
                return self._settled(rect)
            if time.monotonic() >= deadline:
                return before
            time.sleep(0.1)

    def menu_entries(self, menu: tuple[int, int, int, int], limit: int = 12) -> int:
        """How many entries the menu's highlight walks through with Down: until it comes back to
        the first (menus that wrap round) or stays on the last. The first Down highlights the
        first entry. Each press is followed until the menu shows its effect, however slowly the
        desktop draws it. Afterwards `menu_position` is the highlighted entry."""
        unlit = self._settled(menu)
        first = self._after_key("Down", menu, unlit)
        if first == unlit:
            raise AssertionError(f"Down highlighted nothing in the menu at {menu}")
        seen = [first]
        for _ in range(limit):
            now = self._after_key("Down", menu, seen[-1])
            if now == seen[0] and len(seen) > 1:
                self.menu_position = 1
                return len(seen)
            if now == seen[-1]:
                self.menu_position = len(seen)
                return len(seen)
            seen.append(now)
        raise AssertionError(f"the highlight did not come back or stop within {limit} steps")

    def choose(self, entry: int) -> None:
        """In a menu just walked by menu_entries, chooses the entry at `entry` (1-based)."""
        steps = entry - self.menu_position
        self.key(*(["Down"] * steps if steps > 0 else ["Up"] * -steps), "Return")


def changed_region(a: Image, b: Image, near: tuple[int, int], ignore: Optional[tuple[int, int, int, int]] = None,
                   cell: int = 8) -> Optional[tuple[int, int, int, int]]:
    """The rectangle of the patch of clearly changed pixels between two screenshots that lies
    nearest the point `near`: cells of `cell` pixels with a changed pixel, joined across gaps of
    one cell. Pixels inside `ignore` are left out."""
    cols, rows = (a.width + cell - 1) // cell, (a.height + cell - 1) // cell
    ix, iy, iw, ih = ignore or (0, 0, 0, 0)
    da, db, w = a.data, b.data, a.width
    hot = set()
    for y in range(0, a.height, 2):
        skip = iy <= y < iy + ih
        row = y * w * 3
        for x in range(0, w, 2):
            if skip and ix <= x < ix + iw:
                continue
            i = row + x * 3
            if abs(da[i] - db[i]) + abs(da[i + 1] - db[i + 1]) + abs(da[i + 2] - db[i + 2]) > 60:
                hot.add((x // cell, y // cell))
    if not hot:
        return None
    nx, ny = near[0] // cell, near[1] // cell
    start = min(hot, key=lambda c: (c[0] - nx) ** 2 + (c[1] - ny) ** 2)
    patch, todo = {start}, [start]
    while todo:
        cx, cy = todo.pop()
        for dx in range(-2, 3):
            for dy in range(-2, 3):
                c = (cx + dx, cy + dy)
                if c in hot and c not in patch:
                    patch.add(c)
                    todo.append(c)
    x0, y0 = min(c[0] for c in patch) * cell, min(c[1] for c in patch) * cell
    x1 = min((max(c[0] for c in patch) + 1) * cell, cols * cell, a.width)
    y1 = min((max(c[1] for c in patch) + 1) * cell, rows * cell, a.height)
    return x0, y0, x1 - x0, y1 - y0


def main() -> int:
    name, program, out = sys.argv[1:4]
    data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "jpeg", "testorig.jpg")
    with DesktopSession(name, keep_dir=True) as d:
        folder = d.picture_folder({"picture.jpg": data})
        app = d.start_scenara(program, [folder])
        try:
            print("difference", d.wait_wallpaper(data), flush=True)
        except AssertionError as e:
            print(e)
        try:
            print("icon", d.wait_icon(), flush=True)
        except AssertionError as e:
            print(e)
        d.save_screenshot(out)
        print(app.log())
        if len(sys.argv) > 4:
            time.sleep(float(sys.argv[4]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
