"""End-to-end: the program as an assistive tool meets it over AT-SPI, on Xvfb with openbox and
trayer, a session bus and the accessibility bus that at-spi-bus-launcher starts on it.

The restored window shows all 20 of its controls with their roles and names (a control's
caption, else the label that names it, else its tooltip); Tab moves the focus through them in
the order of their tab indices; the file list, shown by the selective change, takes the focus;
the tray's popup menu names its entries without their access keys' ampersands.

    python3 test_accessibility.py --program build/bin/scenara --dump tests/e2e/atspi_dump.py \\
        --web-label "Scenara 0.1.0" [TestClass[.test_method] ...]
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_tray  # noqa: E402
from test_tray import WAIT  # noqa: E402

DUMP = ""
WEB_LABEL = ""
PERIOD = "Period between changes (minutes approx)"
# The controls in the order of their layout, as (role, name); the web-site label's text is the
# build's.
CONTROLS = [
    ("push button", "Random Wallpaper Change Now"),
    ("push button", "Sec"),
    ("push button", "   Selective  Wallpaper Change"),
    ("label", "Change only once"),
    ("check box", "Change only once"),
    ("text", PERIOD),
    ("slider", PERIOD),
    ("label", "1"),
    ("label", PERIOD),
    ("label", "100"),
    ("combo box", None),  # Qt names a combo box on Linux by its current entry: the drive shown
    ("list", "Select folder"),
    ("push button", "Add"),
    ("label", "Qty of folders"),
    ("text", "Number of folders in the list"),
    ("label", "Random folder list from which files are selected"),
    ("push button", "Remove"),
    ("list", "List of folders, from which to randomly choose wallpaper"),
    ("label", None),  # the web-site label: WEB_LABEL
    ("list", "Click on a file name"),
]
# Controls named by a caption or a label carry their tooltip as their description.
DESCRIPTIONS = {
    ("push button", "Random Wallpaper Change Now"):
        "Click to change wallpaper at random from any of the folders listed below",
    ("check box", "Change only once"): "When checked, this program will change the wallpaper once and then exit",
}
# The order of the tab indices, skipping the labels and the hidden file list.
TAB_ORDER = [0, 6, 5, 10, 11, 2, 16, 12, 17, 14, 4, 1]
MENU = ["Restore", "Change", "Edit", "Delete", "Screen Show", "About", "Exit"]
SCREEN_SHOW_MENU = ["Start", "Stop"]


def line(node: dict) -> str:
    return f"{node['role']}: {node['name']!r}" + (f" ({node['description']!r})" if node["description"] else "")


class Accessibility(test_tray.ScenaraCase):
    def setUp(self) -> None:
        self.s = harness.Session().start()
        self.addCleanup(self.s.stop)
        self.addCleanup(self._print_logs)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=self.s.env())
        self.addCleanup(bus.stdout.close)
        self.addCleanup(harness.stop_process, bus)
        self.bus_env = {"DBUS_SESSION_BUS_ADDRESS": bus.stdout.readline().strip()}
        # The accessibility bus, with its registry, as a desktop session starts it.
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    env=self.s.env(self.bus_env))
        self.addCleanup(harness.stop_process, launcher)
        self.s.wait_until(lambda: self._bus_has("org.a11y.Bus"), WAIT, "the accessibility bus")
        # Qt serves assistive tools when the desktop asks for them; a session with a screen reader
        # does, and so does this variable.
        self.app = self.s.launch(test_tray.PROGRAM, env=dict(self.bus_env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"))

    def _bus_has(self, name: str) -> bool:
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
                           env=self.s.env(self.bus_env), capture_output=True, text=True)
        return f'"{name}"' in r.stdout

    def dump(self, *args: str):
        r = subprocess.run(["/usr/bin/python3", DUMP, *args], env=self.s.env(self.bus_env), capture_output=True,
                           text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def frame(self) -> dict:
        def found():
            tree = self.dump(str(self.app.pid))
            frames = [c for c in (tree or {}).get("children", []) if c["role"] == "frame" and c["children"]]
            return frames[0] if frames else None
        return self.s.wait_until(found, WAIT, "the window's frame in the accessible tree")

    def focused(self) -> tuple[str, str]:
        focus = [c for c in self.frame()["children"] if "focused" in c["states"]]
        self.assertEqual(len(focus), 1, [line(c) for c in focus])
        return focus[0]["role"], focus[0]["name"]

    def test_the_window_names_its_20_controls_and_tab_goes_through_them_in_order(self):
        self.restore_by_click()
        self.app.wait_idle(timeout=WAIT)
        children = self.frame()["children"]
        print("accessible tree of the window:", file=sys.stderr)
        for c in children:
            print(f"  {line(c)} [{', '.join(s for s in c['states'] if s in ('focusable', 'focused', 'showing'))}]",
                  file=sys.stderr)
        found = [(c["role"], c["name"]) for c in children]
        wanted = [(role, WEB_LABEL if (role, name) == ("label", None) else name) for role, name in CONTROLS]
        combo = [c for c in children if c["role"] == "combo box"]
        self.assertEqual(len(combo), 1)
        self.assertEqual(combo[0]["description"], "Select drive")
        self.assertTrue(combo[0]["name"].startswith("/"), combo[0]["name"])
        wanted = [(r, combo[0]["name"] if n is None and r == "combo box" else n) for r, n in wanted]
        self.assertCountEqual(found, wanted)
        self.assertEqual(len(children), 20)
        by_name = {(c["role"], c["name"]): c for c in children}
        for control, description in DESCRIPTIONS.items():
            self.assertEqual(by_name[control]["description"], description)
        self.assertEqual(by_name[("label", WEB_LABEL)]["description"], "Web site for the latest information")
        self.assertNotIn("showing", by_name[("list", "Click on a file name")]["states"])

        # Tab from the first control goes round the others in their order and back.
        order = [wanted[i] for i in TAB_ORDER]
        self.assertEqual(self.focused(), order[0])
        for expected in order[1:] + order[:1]:
            self.s.key("Tab")
            self.s.wait_until(lambda: self.focused() == expected, WAIT, f"the focus on {expected}")

        # The button that shows the file list, pressed with the keyboard: the list takes the focus.
        for _ in range(5):
            self.s.key("Tab")
        self.s.wait_until(lambda: self.focused() == wanted[2], WAIT, "the focus on the selective change")
        self.s.key("space")
        self.s.wait_until(lambda: self.focused() == ("list", "Click on a file name"), WAIT,
                          "the focus in the file list")
        shown = {c["name"]: c for c in self.frame()["children"]}["Click on a file name"]
        self.assertIn("showing", shown["states"])

    def test_the_tray_menu_names_its_entries_without_ampersands(self):
        self.open_popup()
        # A popup menu is no child of the application: a tool meets it as the focus enters it.
        seen = self.dump("--focus-after", "env", f"DISPLAY={self.s.display}", "xdotool", "key", "Down", "--",
                         str(self.app.pid))
        self.assertIsNotNone(seen, "no entry of the menu took the focus")
        print("accessible tree of the tray menu:", file=sys.stderr)
        menu = seen["parent"]
        print(f"  {line(menu)}", file=sys.stderr)
        for c in menu["children"]:
            print(f"    {line(c)}", file=sys.stderr)
            for sub in (c["children"][0]["children"] if c["children"] else []):
                print(f"        {line(sub)}", file=sys.stderr)
        self.assertEqual(menu["role"], "popup menu")
        self.assertEqual((seen["focused"]["role"], seen["focused"]["name"]), ("menu item", "Restore"))
        self.assertEqual([c["name"] for c in menu["children"]], MENU)
        self.assertEqual({c["role"] for c in menu["children"]}, {"menu item"})
        submenu = menu["children"][MENU.index("Screen Show")]["children"]
        self.assertEqual([c["name"] for c in submenu[0]["children"]], SCREEN_SHOW_MENU)
        self.s.key("Escape")


def main() -> int:
    global DUMP, WEB_LABEL
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--dump", required=True)
    parser.add_argument("--web-label", required=True)
    opts, rest = parser.parse_known_args()
    test_tray.PROGRAM = os.path.abspath(opts.program)
    DUMP, WEB_LABEL = os.path.abspath(opts.dump), opts.web_label
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
