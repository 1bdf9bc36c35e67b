#!/usr/bin/env python3
"""The tray menu on a StatusNotifierItem host, end to end.

KDE Plasma and many panels do not embed tray icons: the program registers an item with
org.kde.StatusNotifierWatcher on the session bus, exports its menu over com.canonical.dbusmenu,
and the panel draws that menu itself. Here our own watcher and host (SniHost) plays the panel on
a private session bus (dbus-run-session, with no activatable services), on a private X display
with openbox and no XEmbed tray at all, and the real program is driven through it.

    sni_test.py --scenara build/bin/scenara --sni-host build/bin/scenara_sni_host [-v] [Test.name]

Needs: dbus-run-session (dbus-bin) and dbus-daemon, Xvfb, openbox, xdotool, xwininfo and xprop
(x11-utils).
"""

from __future__ import annotations

import argparse
import contextlib
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402

INSIDE_BUS = "SCENARA_SNI_PRIVATE_BUS"
PR_SET_PDEATHSIG = 1
LIBC = ctypes.CDLL(None, use_errno=True)
TOOLS = ("dbus-run-session", "dbus-daemon", "dbus-send", "Xvfb", "openbox", "xdotool", "xwininfo", "xprop")

# A session bus that starts nothing by itself: no service directories, so that neither our
# program nor Qt activates a service (an accessibility bus, say) that this test did not start.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# The tray menu as the program defines it: captions with their access keys, in order.
MENU = [
    ("&Restore", []),
    ("&Change", []),
    ("E&dit", []),
    ("&Delete", []),
    ("Screen Show", [("&Start", []), ("Sto&p", [])]),
    ("&About", []),
    ("&Exit", []),
]

# The ways a host's menu may carry an access key: as dbusmenu marks it, as written, or dropped.
MNEMONIC_FORMS = {
    "dbusmenu": lambda caption: caption.replace("&", "_"),
    "ampersand": lambda caption: caption,
    "stripped": lambda caption: caption.replace("&", ""),
}

SCENARA = ""
SNI_HOST = ""
BUS = ""
LIVE_SESSIONS: list[harness.Session] = []


def parse_dump(text: str) -> tuple[dict[str, str], list]:
    """SniHost --dump's output: the item's "key value" lines, and its menu as a tree of
    (label, flags, children)."""
    fields: dict[str, str] = {}
    root: list = []
    stack: list[tuple[int, list]] = [(-1, root)]
    in_menu = False
    for line in text.splitlines():
        if not in_menu:
            key, _, value = line.partition(" ")
            fields[key] = value
            in_menu = key == "menu"
            continue
        label, _, flags = line.partition("\t")
        depth = (len(label) - len(label.lstrip(" "))) // 2
        while stack[-1][0] >= depth:
            stack.pop()
        node = (label.strip(" "), flags, [])
        stack[-1][1].append(node)
        stack.append((depth, node[2]))
    return fields, root


def labels(tree: list) -> list:
    return [(label, labels(children)) for label, _, children in tree]


def menu_as(form, menu: list) -> list:
    return [(form(caption), menu_as(form, children)) for caption, children in menu]


def flagged(tree: list, path: str = "") -> list[str]:
    found = []
    for label, flags, children in tree:
        if flags:
            found.append(f"{path}{label} {flags}")
        found += flagged(children, f"{path}{label} > ")
    return found


class OnStatusNotifierHost(unittest.TestCase):
    """The program on a desktop whose panel is a StatusNotifierItem host and no XEmbed tray."""

    tray = False  # an XEmbed tray (trayer) beside the host
    host_program = ""  # the name the host runs under, if not its own

    def setUp(self) -> None:
        self.session = harness.Session(tray=self.tray)
        LIVE_SESSIONS.append(self.session)
        self.addCleanup(LIVE_SESSIONS.remove, self.session)
        self.addCleanup(self.session.stop)
        self.session.start()
        self.bus_env = {"DBUS_SESSION_BUS_ADDRESS": BUS}
        host = SNI_HOST
        if self.host_program:
            host = os.path.join(self.session.dir, self.host_program)
            os.symlink(SNI_HOST, host)
        # The panel is there before the program starts, as on a desktop.
        self.host = self.session.launch(host, ["--watch"], env=self.bus_env)
        self.session.wait_until(lambda: "watching as" in self.host.log() or not self.host.running(), 10,
                                "the watcher to own its name")
        self.assertTrue(self.host.running(), "SniHost --watch ended:\n" + self.host.log())
        self.started = time.monotonic()
        self.app = self.session.launch(SCENARA, env=self.bus_env)
        if self.tray:
            return
        with self.logs_on_failure():
            self.item = self.session.wait_until(self.registered_item, 10, "the program's item to register")

    # ---- helpers ----------------------------------------------------------------------------

    @contextlib.contextmanager
    def logs_on_failure(self):
        try:
            yield
        except Exception:
            for name, app in (("scenara", self.app), ("SniHost --watch", self.host)):
                print(f"---- {name} log ----\n{app.log()}", file=sys.stderr)
            raise

    def sni(self, *args: str) -> str:
        """Runs a SniHost command on the bus and returns its output; it must succeed."""
        r = subprocess.run([SNI_HOST, *args], env=self.session.env(self.bus_env), stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30)
        out, err = r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")
        if r.returncode != 0:
            raise AssertionError(f"SniHost {' '.join(args)} exited {r.returncode}:\n{out}{err}")
        return out

    def registered_item(self) -> str | None:
        items = self.sni("--items").split()
        return items[0] if len(items) == 1 else None

    def dump(self) -> tuple[dict[str, str], list]:
        return parse_dump(self.sni("--item", self.item, "--dump"))

    def click(self, label: str) -> None:
        self.sni("--item", self.item, "--click", label)

    def main_window(self) -> harness.Window:
        return self.session.wait_until(lambda: self.session.window_with_role("FrmMain", self.app.pid), 5,
                                       "the main window")

    def shown_window(self, title: str) -> int | None:
        """The id of a viewable window of the program titled exactly `title`, found the way a
        user's script would find it."""
        out = self.session.x("xdotool", "search", "--onlyvisible", "--name", f"^{title}$", check=False)
        for wid in (int(w) for w in out.split()):
            if self.session.pid_of(wid) == self.app.pid:
                return wid
        return None

    def state(self, wid: int) -> harness.WindowState:
        # xwininfo also asks for the window manager's frame, which may go away under it while the
        # window is being hidden; the next try then sees the window alone.
        for _ in range(20):
            try:
                return self.session.state(wid)
            except RuntimeError:
                time.sleep(0.05)
        return self.session.state(wid)

    def mapped(self, wid: int) -> bool:
        return self.state(wid).viewable


class TrayMenuOnStatusNotifierHost(OnStatusNotifierHost):
    """The item, and its menu as a host that draws menus itself (Plasma) shows and clicks it."""

    def test_item_and_menu_as_the_host_shows_them(self):
        with self.logs_on_failure():
            # A host counts as a notification area: the program starts hidden, as with a tray.
            window = self.main_window()
            while time.monotonic() < self.started + 3:
                self.assertFalse(self.state(window.id).mapped,
                                 'the window "Change Wallpaper" is shown at start-up')
                time.sleep(0.1)
            self.assertNotIn(window.id, self.session.managed())

            fields, tree = self.dump()
            # The item is the program's own, and only one: no second icon through another path.
            self.assertEqual(fields.get("pid"), str(self.app.pid), fields)
            self.assertIn(f"registered {self.item} by ", self.host.log())

            # What the panel shows: the tip on hover, the brick wall as the icon.
            # The start-up change found no file in the browse folder (the empty home): the tip
            # is that folder and a separator.
            self.assertEqual(fields.get("tooltip"), os.path.join(self.session.home, ""))
            icons = fields.get("icon", "").split()
            big = [i for i in icons if i.startswith("32x32(")]
            self.assertTrue(big, f"no 32 x 32 pixmap among the icon's: {icons}")
            self.assertNotIn("opaque 0)", big[0], "the 32 x 32 icon is fully transparent")

            # Every entry, in order, with its text and access key; all of them can be chosen.
            shown = labels(tree)
            form = next((name for name, f in MNEMONIC_FORMS.items() if shown == menu_as(f, MENU)), None)
            if form is None:
                self.assertEqual(shown, menu_as(MNEMONIC_FORMS["dbusmenu"], MENU), "the tray menu differs")
            self.assertEqual(flagged(tree), [], "entries that cannot be chosen")

    def test_entries_work_from_the_host(self):
        with self.logs_on_failure():
            window = self.main_window()

            self.click("About")
            about = self.session.wait_until(lambda: self.shown_window("About Scenara"), 5,
                                            'the box "About Scenara"')
            self.assertFalse(self.mapped(window.id), "About showed the main window")
            self.session.x("xdotool", "windowactivate", "--sync", str(about))
            self.session.key("Return")
            self.session.wait_until(lambda: not self.shown_window("About Scenara"), 5,
                                    'the box "About Scenara" to close')

            self.click("Restore")
            self.session.wait_until(lambda: self.mapped(window.id), 5,
                                    "Restore to show the main window")

            # Minimising hides it again; the host's primary click (Activate) brings it back.
            self.session.minimize(window.id)
            self.session.wait_until(
                lambda: not self.mapped(window.id) and self.session.wm_state(window.id) in (None, "Withdrawn"),
                5, "the minimised window to be hidden")
            self.sni("--item", self.item, "--activate")
            self.session.wait_until(lambda: self.mapped(window.id), 5,
                                    'a click on the icon to show the window "Change Wallpaper"')

            self.click("Exit")
            self.assertEqual(self.session.wait_exit(self.app, 10), 0, "the program's exit status")
            self.session.wait_until(lambda: f"unregistered {self.item}" in self.host.log(), 5,
                                    "the watcher to see the item go")
            self.assertEqual(self.sni("--items"), "")


class ClicksTheHostLeavesToTheProgram(OnStatusNotifierHost):
    """A panel that draws no menus (swaybar) or sends every click on (GNOME's AppIndicator
    extension once told to) calls Activate and ContextMenu(x, y): the window comes back on the
    first, and the program's own menu opens where the panel asked on the second, wherever the
    pointer that the program sees is (under Wayland it lies elsewhere)."""

    # Where a panel asks for the menu, and the pointer meanwhile, away from it.
    PLACES = [
        ((600, 25), (5, 700)),  # a bar at the top
        ((40, 740), (1000, 10)),  # a bar at the bottom: the menu is moved up onto the screen
    ]

    def test_menu_opens_where_the_host_asks(self):
        with self.logs_on_failure():
            window = self.main_window()
            for (x, y), pointer in self.PLACES:
                with self.subTest(place=(x, y)):
                    self.session.x("xdotool", "mousemove", *map(str, pointer))
                    self.sni("--item", self.item, "--context-menu", str(x), str(y))
                    menu = self.session.wait_until(lambda: self.session.popups(self.app.pid), 5,
                                                   "the program's menu")[0]
                    left, top, width, height = menu.rect
                    # From the place, or moved from it just enough to stay on the screen.
                    self.assertTrue(left <= x <= left + width and top <= y <= top + height,
                                    f"the menu at {menu.rect}, asked for at {(x, y)}")
                    if y + height <= 768:
                        self.assertEqual((left, top), (x, y), "the menu's place")
                    self.assertFalse(self.mapped(window.id), "asking for the menu showed the window")
                    self.session.key("Escape")
                    self.session.wait_until(lambda: not self.session.popups(self.app.pid), 5, "the menu to close")

            # It is the program's menu: its access keys work there.
            self.sni("--item", self.item, "--context-menu", "300", "20")
            self.session.wait_until(lambda: self.session.popups(self.app.pid), 5, "the program's menu")
            self.session.key("a")
            self.session.wait_until(lambda: self.shown_window("About Scenara"), 5, 'the box "About Scenara"')

    def test_primary_click_restores(self):
        with self.logs_on_failure():
            window = self.main_window()
            self.sni("--item", self.item, "--activate")
            self.session.wait_until(lambda: self.mapped(window.id), 5,
                                    'a click on the icon to show the window "Change Wallpaper"')
            self.assertEqual(self.session.popups(self.app.pid), [], "a click on the icon opened a menu")


class BesideGnomeShellsHost(OnStatusNotifierHost):
    """GNOME Shell's AppIndicator extension shows an item only with a menu and opens that menu on
    every single click; its embedding tray passes clicks on. Beside that host (our watcher run as
    "gnome-shell") and an embedding tray, the icon docks in the tray, where a left click restores
    the window and a right click opens the program's menu where the click was."""

    tray = True
    host_program = "gnome-shell"

    def test_icon_docks_in_the_tray_and_takes_its_clicks(self):
        with self.logs_on_failure():
            window = self.main_window()
            icon = self.session.wait_tray_icon(self.app, 10)
            self.assertEqual(self.sni("--items"), "", "an item registered beside the docked icon")

            self.session.click(*icon.center)
            self.session.wait_until(lambda: self.mapped(window.id), 5, "a left click to show the window")
            self.assertEqual(self.session.popups(self.app.pid), [], "a left click opened a menu")
            self.session.minimize(window.id)
            self.session.wait_until(lambda: not self.mapped(window.id), 5, "the minimised window to be hidden")

            self.session.click(*icon.center, button=3)
            menu = self.session.wait_until(lambda: self.session.popups(self.app.pid), 5, "the program's menu")[0]
            x, y = icon.center
            left, top, width, height = menu.rect
            # Beside the click: moved at most off the screen's edge and the panel it clicked.
            gap = max(left - x, x - (left + width), top - y, y - (top + height), 0)
            self.assertLessEqual(gap, 40, f"the menu at {menu.rect}, the click at {(x, y)}")
            self.session.key("e")  # Exit, by its access key
            self.assertEqual(self.session.wait_exit(self.app, 10), 0, "the program's exit status")
            self.session.wait_until(lambda: self.session.tray_icon(self.app) is None, 5, "the icon to leave the tray")


def run_on_private_bus(argv: list[str]) -> int:
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print(f"sni_test: missing {', '.join(missing)} (Debian: dbus-bin dbus-daemon xvfb openbox xdotool "
              "x11-utils)", file=sys.stderr)
        return 1
    # The bus reads its configuration once, at start; the tests then remove it, as this process
    # may not live to do so.
    with tempfile.TemporaryDirectory(prefix="scenara-sni-bus-", ignore_cleanup_errors=True) as d:
        config = os.path.join(d, "session.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG)
        env = dict(os.environ, **{INSIDE_BUS: d})
        # Should this process be killed, dbus-run-session is told, and the tests then end too.
        proc = subprocess.Popen(["dbus-run-session", f"--config-file={config}", "--",
                                 sys.executable, os.path.abspath(__file__), *argv],
                                env=env, stdin=subprocess.DEVNULL,
                                preexec_fn=lambda: LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGTERM))
        try:
            return proc.wait()
        finally:
            if proc.poll() is None:
                os.kill(proc.pid, signal.SIGTERM)
                proc.wait()


def bus_daemon_pid() -> int:
    r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                        "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.freedesktop.DBus"],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=10, check=True)
    return int(re.search(rb"uint32 (\d+)", r.stdout).group(1))


def stop_bus_daemon(pid: int) -> None:
    """Ends the bus daemon that dbus-run-session started for us and could not stop itself."""
    for sig, wait in ((signal.SIGTERM, 5.0), (signal.SIGKILL, 5.0)):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + wait
        while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
            time.sleep(0.05)


def run_tests(argv: list[str]) -> int:
    """Runs the tests on the bus of the dbus-run-session that started this process."""
    # dbus-run-session ends its bus when we end, but not when it is killed itself: then we are
    # told (SIGTERM), stop what we started, and its bus daemon too.
    session_runner = os.getppid()
    daemon = bus_daemon_pid()

    def interrupted(*_):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, interrupted)
    LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    try:
        if os.getppid() != session_runner:
            raise KeyboardInterrupt
        program = unittest.main(argv=[sys.argv[0], *argv], exit=False, verbosity=2)
        return 0 if program.result.wasSuccessful() else 1
    except KeyboardInterrupt:
        for session in list(LIVE_SESSIONS):
            session.stop()
        if os.getppid() != session_runner:
            stop_bus_daemon(daemon)
        return 130


def main() -> int:
    global SCENARA, SNI_HOST, BUS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scenara", required=True)
    parser.add_argument("--sni-host", required=True)
    args, rest = parser.parse_known_args()
    if not os.environ.get(INSIDE_BUS):
        return run_on_private_bus(sys.argv[1:])
    shutil.rmtree(os.environ.pop(INSIDE_BUS), ignore_errors=True)
    SCENARA, SNI_HOST = os.path.abspath(args.scenara), os.path.abspath(args.sni_host)
    BUS = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    return run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
