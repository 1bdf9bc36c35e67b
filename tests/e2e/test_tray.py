"""End-to-end: the built program in a tray host, reached only as a user reaches it.

Each test starts its own X display, openbox, trayer and a fresh copy of the program with an
empty settings store in a temporary HOME.

    python3 test_tray.py --program build/bin/scenara [TestClass[.test_method] ...]
"""

from __future__ import annotations

import argparse
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

PROGRAM = os.environ.get("SCENARA_PROGRAM", "")
WM_STAND_IN = ""  # WmStandIn, for the window managers' rules on minimising
# The client area's place and size at 96 dpi: 4776, 3684, 4740 and 4860 twips at 15 per pixel.
WINDOW_RECT = (318, 246, 316, 324)
MENU_ENTRIES = 7  # Restore, Change, Edit, Delete, Screen Show, About, Exit
SCREEN_SHOW = 5
ABOUT = 6
EXIT = 7
SLOW = float(os.environ.get("SCENARA_E2E_TIME_SCALE", "1"))  # > 1 for sanitizer builds
WAIT = 5 * SLOW


class ScenaraCase(unittest.TestCase):
    tray = True
    window_manager: bool | list[str] = True

    def setUp(self) -> None:
        self.s = harness.Session(window_manager=self.window_manager, tray=self.tray).start()
        self.addCleanup(self.s.stop)
        self.addCleanup(self._print_logs)
        self.app = self.s.launch(PROGRAM)

    def _print_logs(self) -> None:
        # ctest shows this only when the test fails.
        for app in self.s.apps:
            text = app.log().strip()
            if text:
                print(f"--- output of {app.pid} (exit {app.returncode}) ---\n{text}", file=sys.stderr)

    # ---- steps ------------------------------------------------------------------------------

    def icon(self, app: harness.App | None = None) -> harness.Window:
        """The program's tray icon, where it has settled, once the program is idle: as it is
        by the time a person clicks it."""
        app = app or self.app
        self.s.wait_tray_icon(app, WAIT)
        app.wait_idle(timeout=WAIT)
        return self.s.wait_tray_icon(app, WAIT)

    def main_window(self, app: harness.App | None = None) -> harness.Window:
        app = app or self.app
        return self.s.wait_until(lambda: self.s.window_with_role("FrmMain", app.pid), WAIT, "the main window")

    def wait_shown(self, wid: int) -> None:
        self.s.wait_until(lambda: self.s.viewable(wid), WAIT, "the window to be shown")

    def wait_hidden(self, wid: int) -> None:
        self.s.wait_until(lambda: not self.s.state(wid).mapped and wid not in self.s.managed(), WAIT,
                          "the window to be hidden (unmapped, not managed)")

    def restore_by_click(self, app: harness.App | None = None) -> int:
        wid = self.main_window(app).id
        self.s.click(*self.icon(app).center)
        self.wait_shown(wid)
        return wid

    def open_popup(self, app: harness.App | None = None) -> harness.Window:
        app = app or self.app
        self.s.click(*self.icon(app).center, button=3)
        menu = self.s.wait_until(lambda: self.s.popups(app.pid), WAIT, "the popup menu")[0]
        app.wait_idle(timeout=WAIT)  # it has taken the keyboard
        return menu

    def menu_image(self, menu: harness.Window) -> harness.Image:
        return self.s.screenshot(menu.rect)

    def press_and_settle(self, key: str, menu: harness.Window, before: harness.Image | None) -> harness.Image:
        """Presses `key` and returns the menu's picture once it shows the change."""
        self.s.key(key)
        deadline = time.monotonic() + 2 * SLOW
        while True:
            image = self.menu_image(menu)
            if before is None or image.data != before.data or time.monotonic() > deadline:
                time.sleep(0.05)
                return self.menu_image(menu)
            time.sleep(0.03)

    def press_expecting(self, key: str, menu: harness.Window, expected: harness.Image, what: str) -> None:
        """Presses `key` and waits for the menu to look exactly like `expected`."""
        self.s.key(key)
        self.s.wait_until(lambda: self.menu_image(menu).data == expected.data, 2 * SLOW, what)

    def highlight_cycle(self, menu: harness.Window, limit: int = 12) -> list[harness.Image]:
        """Walks the menu with Down until the highlight comes back to where it began; returns
        the picture of each entry highlighted, in order. The first Down highlights entry 1."""
        images = [self.press_and_settle("Down", menu, self.menu_image(menu))]
        for _ in range(limit):
            image = self.press_and_settle("Down", menu, images[-1])
            if image.data == images[0].data:
                return images
            images.append(image)
        self.fail(f"the highlight did not come back to the first entry within {limit} steps")

    def choose(self, position: int) -> harness.Window:
        """Opens the popup and chooses the entry at `position` (1-based) with the keyboard."""
        menu = self.open_popup()
        image = None
        for _ in range(position):
            image = self.press_and_settle("Down", menu, image)
        self.s.key("Return")
        return menu

    def wait_about(self) -> harness.Window:
        box = self.s.wait_until(lambda: self.s.window("About Scenara", self.app.pid), WAIT,
                                'a window titled "About Scenara"')
        self.wait_shown(box.id)
        return box

    def assert_placed(self, wid: int) -> None:
        """The client area settles at its place and size (the window manager may take a moment)."""
        try:
            self.s.wait_until(lambda: self.s.state(wid).rect == WINDOW_RECT, WAIT, "the window's place and size")
        except AssertionError:
            self.assertEqual(self.s.state(wid).rect, WINDOW_RECT, "client area (x, y, width, height)")

    def assert_quiet(self, wid: int) -> None:
        """The program runs on, its window hidden and no popup open."""
        time.sleep(0.3)
        self.assertTrue(self.app.running(), "the program ended")
        self.assertFalse(self.s.state(wid).mapped, "the window was shown")
        self.assertEqual(self.s.popups(self.app.pid), [], "a popup is still open")

    def assert_ended_cleanly(self, app: harness.App | None = None) -> None:
        app = app or self.app
        code = self.s.wait_exit(app, WAIT)
        self.assertEqual(code, 0, "exit status")
        self.assertIsNone(self.s.tray_icon(app), "the tray icon is still there")


class StartUp(ScenaraCase):
    def test_icon_shows_brick_wall_within_3_seconds_and_window_stays_hidden(self):
        self.s.wait_until(lambda: self.s.tray_icon(self.app), 3, "the tray icon to be embedded")
        self.assertLessEqual(time.monotonic() - self.app.started, 3.0)
        icon = self.icon()
        # Trayer scales the 32 x 32 icon to its slot; the grey bricks and black mortar survive.
        picture = self.s.screenshot(icon.rect)
        self.assertGreater(picture.fraction(harness.is_light_grey), 0.20, "light grey bricks")
        self.assertGreater(picture.fraction(harness.is_dark), 0.03, "black mortar")

        window = self.main_window()
        self.assertEqual((window.width, window.height), WINDOW_RECT[2:])
        time.sleep(0.5)  # start-up has had time to finish
        self.assertTrue(self.app.running())
        self.assertFalse(self.s.state(window.id).mapped, "mapped at start-up")
        self.assertNotIn(window.id, self.s.managed(), "left iconified, with a taskbar entry")


class Restore(ScenaraCase):
    def test_left_click_shows_window_at_its_place_and_size_without_taskbar_entry(self):
        wid = self.restore_by_click()
        self.assert_placed(wid)
        self.assertEqual(self.s.wm_state(wid), "Normal")
        self.assertFalse(self.s.in_taskbar(wid), "the shown window has a taskbar entry")

    def test_double_click_shows_window(self):
        wid = self.main_window().id
        self.s.click(*self.icon().center, repeat=2)
        self.wait_shown(wid)
        self.assertTrue(self.app.running())

    def test_left_click_brings_window_to_front(self):
        wid = self.main_window().id
        icon = self.icon()

        def on_top() -> bool:
            stack = [w for w in self.s.managed() if w in (wid, cover.id)]
            return stack[-1:] == [wid]

        cover_app = self.s.launch("xmessage", ["-geometry", "500x450+250+200", "cover"])
        cover = self.s.wait_until(lambda: self.s.window("xmessage"), WAIT, "the covering window")
        self.wait_shown(cover.id)
        self.s.click(*icon.center)
        self.wait_shown(wid)
        self.s.wait_until(on_top, WAIT, "the restored window above the covering one")

        # Already shown but covered: a left click brings it up again.
        self.s.x("xdotool", "windowactivate", str(cover.id))
        self.s.wait_until(lambda: not on_top(), WAIT, "the covering window to be raised")
        self.s.click(*icon.center)
        self.s.wait_until(on_top, WAIT, "the shown window above the covering one")

    def test_minimise_hides_window_and_keeps_icon(self):
        wid = self.restore_by_click()
        self.s.minimize(wid)
        self.wait_hidden(wid)
        self.assertIsNotNone(self.s.tray_icon(self.app), "the tray icon went away")
        self.assertTrue(self.app.running())
        # And it comes back, at the same place, from the tray.
        self.restore_by_click()
        self.assert_placed(wid)


class PopupMenu(ScenaraCase):
    def test_entries_order_and_submenu(self):
        wid = self.main_window().id
        menu = self.open_popup()
        entries = self.highlight_cycle(menu)
        self.assertEqual(len(entries), MENU_ENTRIES, "entries in the popup")

        # Highlight is back on entry 1. "E&dit" and "&Delete" share the access key D: it moves
        # the highlight between them without choosing either.
        for expected in (3, 4, 3):
            self.press_expecting("d", menu, entries[expected - 1], f"access key D to highlight entry {expected}")
        self.assertTrue(self.app.running())

        # Entry 5, Screen Show, opens a submenu of two entries (Start, Stop).
        self.press_and_settle("Down", menu, None)  # on Delete
        self.press_and_settle("Down", menu, None)  # on Screen Show
        self.s.key("Right")
        submenu = self.s.wait_until(lambda: [p for p in self.s.popups(self.app.pid) if p.id != menu.id],
                                    WAIT, "the Screen Show submenu")[0]
        time.sleep(0.2)
        first = self.menu_image(submenu)  # opened from the keyboard: its entry 1 is highlighted
        second = self.press_and_settle("Down", submenu, first)
        self.assertNotEqual(first.data, second.data, "Down did not move in the submenu")
        self.press_expecting("Down", submenu, first, "the highlight back on entry 1: a submenu of two entries")

        # Escape closes the submenu, then the popup; dismissing runs nothing.
        self.s.key("Escape")
        self.s.wait_until(lambda: [p.id for p in self.s.popups(self.app.pid)] == [menu.id], WAIT,
                          "the submenu to close")
        self.s.key("Escape")
        self.s.wait_until(lambda: not self.s.popups(self.app.pid), WAIT, "the popup to close")
        self.assert_quiet(wid)

        # Entry 1 is Restore.
        self.choose(1)
        self.wait_shown(wid)

    def test_about_is_entry_six(self):
        wid = self.main_window().id
        self.choose(ABOUT)
        box = self.wait_about()
        self.assertTrue(self.app.running())
        self.s.x("xdotool", "windowactivate", "--sync", str(box.id))
        self.s.key("Return")
        self.s.wait_until(lambda: not self.s.viewable(box.id), WAIT, "the About box to close")
        self.assert_quiet(wid)
        self.assertIsNotNone(self.s.tray_icon(self.app))

    def test_exit_is_entry_seven_and_ends_program(self):
        self.choose(EXIT)
        self.assert_ended_cleanly()

    def test_access_keys_while_window_is_shown(self):
        wid = self.restore_by_click()
        # A right click still opens the popup while the window is shown.
        self.open_popup()
        self.s.key("r")
        self.s.wait_until(lambda: not self.s.popups(self.app.pid), WAIT, "the popup to close")
        self.assertTrue(self.s.state(wid).viewable)

        self.open_popup()
        self.s.key("a")
        box = self.wait_about()
        self.s.x("xdotool", "windowactivate", "--sync", str(box.id))
        self.s.key("Return")
        self.s.wait_until(lambda: not self.s.viewable(box.id), WAIT, "the About box to close")

        self.open_popup()
        self.s.key("e")
        self.assert_ended_cleanly()


class Close(ScenaraCase):
    def test_close_through_window_manager_ends_program(self):
        wid = self.restore_by_click()
        self.s.x("xdotool", "windowactivate", "--sync", str(wid))
        self.s.key("alt+F4")
        self.assert_ended_cleanly()
        self.assertEqual(self.s.tray_icons(), [], "an icon is left in the tray")

    def test_second_copy_runs_independently(self):
        first_icon = self.icon()
        second = self.s.launch(PROGRAM)
        second_icon = self.icon(second)
        self.assertNotEqual(first_icon.id, second_icon.id)
        self.main_window(second)

        self.choose(EXIT)  # the first copy's popup
        self.assert_ended_cleanly()
        time.sleep(0.3)
        self.assertTrue(second.running(), "the second copy ended with the first")
        self.assertIsNotNone(self.s.tray_icon(second), "the second copy lost its icon")


class WithoutTray(ScenaraCase):
    """No notification area: the window stays shown, with a taskbar entry, so the user has a way in."""

    tray = False

    def test_window_is_shown_and_minimises_normally(self):
        wid = self.main_window().id
        self.wait_shown(wid)
        self.s.wait_until(lambda: self.s.in_taskbar(wid), WAIT, "a taskbar entry")
        self.s.minimize(wid)
        self.s.wait_until(lambda: self.s.wm_state(wid) == "Iconic", WAIT, "the window to be iconified")
        time.sleep(0.3)
        self.assertIn(wid, self.s.managed(), "minimising withdrew the window")
        self.assertTrue(self.app.running())


class MinimiseRules(unittest.TestCase):
    """Window managers differ on minimising a window that skips the taskbar: mutter and muffin
    offer no minimise for it, KWin, marco and openbox do. The restored window can be minimised
    back to the tray under both rules, and skips the taskbar wherever that keeps minimise. A
    window manager that leaves the hidden state on the withdrawn window, and minimises a window
    mapped with it (awesome), shows the window restored all the same."""

    RULES = [
        # (stand-in's options, the window skips the taskbar once shown)
        ([], True),
        (["--no-minimize-when-skip-taskbar"], False),
        (["--like-awesome"], True),
    ]

    def allowed(self, s: harness.Session, wid: int) -> set[str] | None:
        value = s.prop(wid, "_NET_WM_ALLOWED_ACTIONS")
        return set(re.findall(r"_NET_WM_ACTION_\w+", value)) if value is not None else None

    def test_restored_window_can_be_minimised_to_the_tray(self):
        if not WM_STAND_IN:
            self.skipTest("no window manager stand-in: pass --wm-stand-in PATH")
        for options, skips in self.RULES:
            with self.subTest(window_manager=options), \
                    harness.Session(window_manager=[WM_STAND_IN, *options]) as s:
                case = ScenaraCase()
                case.s, case.app = s, s.launch(PROGRAM)
                try:
                    wid = case.main_window().id
                    for round_ in (1, 2):  # the second time as the first
                        case.restore_by_click()
                        s.wait_until(lambda: "_NET_WM_ACTION_MINIMIZE" in (self.allowed(s, wid) or ()), WAIT,
                                     f"minimise among the allowed actions (restore {round_}): "
                                     f"{self.allowed(s, wid)}")
                        s.wait_until(lambda: ("_NET_WM_STATE_SKIP_TASKBAR" in s.net_wm_state(wid)) == skips, WAIT,
                                     f"skip-taskbar {'set' if skips else 'cleared'} (restore {round_}): "
                                     f"{s.net_wm_state(wid)}")
                        s.minimize(wid)
                        case.wait_hidden(wid)
                        self.assertTrue(case.app.running(), "the program ended")
                        self.assertIsNotNone(s.tray_icon(case.app), "the tray icon went away")
                    with open(os.path.join(s.dir, "window-manager.log"), "rb") as f:
                        self.assertNotIn(b"asked to be mapped hidden", f.read(),
                                         "the window was shown again with the hidden state of its minimising")
                except BaseException:
                    for name in ("window-manager.log",):
                        with open(os.path.join(s.dir, name), "rb") as f:
                            print(f"--- {name} ---\n{f.read().decode('utf-8', 'replace')}", file=sys.stderr)
                    print(f"--- program ---\n{case.app.log()}", file=sys.stderr)
                    raise


def main() -> None:
    global PROGRAM, WM_STAND_IN
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--program", default=PROGRAM)
    parser.add_argument("--wm-stand-in", default="")
    args, rest = parser.parse_known_args()
    WM_STAND_IN = os.path.abspath(args.wm_stand_in) if args.wm_stand_in else ""
    PROGRAM = os.path.abspath(args.program) if args.program else ""
    if not PROGRAM or not os.access(PROGRAM, os.X_OK):
        sys.exit(f"no program to test: pass --program PATH (got {PROGRAM!r})")
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
