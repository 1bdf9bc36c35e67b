"""End-to-end on the real desktops: each desktop's own wallpaper renderer and panel, the program
in them, used as a user uses it.

One desktop per run (its group), started once; the checks run in order on that one session:

    python3 test_desktops.py --program build/bin/scenara --testdata tests/data DESKTOP [--shots DIR]

With --shots DIR the screen with the program's wallpaper and its icon is written to
DIR/DESKTOP.png (scripts/desktop-screenshots does that for every desktop).
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktops  # noqa: E402

PROGRAM = ""
TESTDATA = ""
SHOTS = ""
# One file name, three contents: each in turn is copied over the one before and applied again.
# The third is the second mirrored with its colours inverted: far from both, and, like them, full
# of colour (a grey picture behind a translucent panel would look like the icon's bricks there).
FIRST, SECOND = "jpeg/testorig.jpg", "jpeg/flower2.jpg"
MENU_ENTRIES = 7  # Restore, Change, Edit, Delete, Screen Show, About, Exit
CHANGE, EXIT = 2, 7
NEAR = 120  # pixels between the icon and the menu's nearest edge, at most
WAIT = 20 * desktops.SLOW


def distance(a: tuple[int, int, int, int], b: tuple[int, int, int, int]) -> int:
    """The gap between two rectangles (0 when they touch or overlap)."""
    dx = max(b[0] - (a[0] + a[2]), a[0] - (b[0] + b[2]), 0)
    dy = max(b[1] - (a[1] + a[3]), a[1] - (b[1] + b[3]), 0)
    return max(dx, dy)


def known_fault(active: bool):
    """Marks a check that fails today because of a known fault (see desktops.KNOWN_FAULT_*)."""
    return unittest.expectedFailure if active else (lambda f: f)


class DesktopCase(unittest.TestCase):
    """The checks, in order (unittest runs them by name); each leaves the session as the next
    one expects it."""

    desktop = ""
    d: desktops.DesktopSession

    @classmethod
    def setUpClass(cls) -> None:
        cls.started = time.monotonic()
        cls.d = desktops.DesktopSession(cls.desktop).start()
        cls.first, cls.second = os.path.join(TESTDATA, FIRST), os.path.join(TESTDATA, SECOND)
        cls.third = os.path.join(cls.d.dir, "third.jpg")
        subprocess.run(["convert", cls.second, "-flop", "-negate", "-quality", "95", cls.third], check=True,
                       timeout=60)
        cls.shown = cls.first  # the picture the wallpaper shows by now
        cls.folder = cls.d.picture_folder({"picture.jpg": cls.first})
        cls.app = cls.d.start_scenara(PROGRAM, [cls.folder])

    @classmethod
    def tearDownClass(cls) -> None:
        # ctest shows this only when the test fails.
        print(f"--- the program (exit {cls.app.returncode}) ---\n{cls.app.log()[-3000:]}\n"
              f"--- the desktop ---\n{cls.d.report()}", file=sys.stderr)
        cls.d.stop()
        print(f"{cls.desktop}: {time.monotonic() - cls.started:.1f} s", file=sys.stderr)

    # ---- steps ------------------------------------------------------------------------------

    def wait_icon(self):
        # Found again each time: panels move their icons when others come and go (Cinnamon's
        # notification count, say).
        return self.d.wait_icon()

    def main_window(self) -> int:
        return self.d.main_window(self.app).id

    def wait_shown(self, shown: bool, what: str) -> None:
        wid = self.main_window()
        try:
            self.d.wait_until(lambda: self.d.window_shown(wid) == shown, WAIT, what)
        except AssertionError as e:
            raise AssertionError(f"{e}: {self.d.window_report(wid)}") from None

    def open_menu(self) -> tuple[int, int, int, int]:
        return self.d.open_menu(self.wait_icon())

    def assert_entries(self, menu: tuple[int, int, int, int], what: str) -> None:
        """The menu has all its entries; else it is closed, so that the next checks start with
        no menu open."""
        count = self.d.menu_entries(menu)
        if count != MENU_ENTRIES:
            self.d.key("Escape")
            self.assertEqual(count, MENU_ENTRIES, what)

    def show_from_icon(self) -> None:
        """A left click on the icon; where the left button opens the program's menu instead
        (Enlightenment's shelf), the menu's Restore."""
        if self.d.desktop.menu_button == 1 and desktops.KNOWN_FAULT_CLICKS_ENLIGHTENMENT:
            self.d.menu_entries(self.open_menu())
            self.d.choose(1)
        else:
            self.d.click(*self.wait_icon().center)

    # ---- the checks -------------------------------------------------------------------------

    def test_1_wallpaper_shows_picture(self):
        self.d.wait_wallpaper(self.first)
        shot = self.d.screenshot()
        # Closer to the desktop's own layout than to any other, and far from the other picture.
        own = self.d.wallpaper_difference(self.first, shot)
        for layout in desktops.LAYOUTS:
            if layout != self.d.desktop.layout:
                self.assertLess(own, self.d.wallpaper_difference(self.first, shot, layout),
                                f"the screen is closer to the picture laid out as {layout}")
        self.assertGreater(self.d.wallpaper_difference(self.second, shot), 20,
                           "the two pictures are too alike to tell apart")

    def test_2_icon_in_panel(self):
        icon = self.wait_icon()
        print(f"{self.desktop}: the icon at {icon.rect}; {self.d.tray_report()}", file=sys.stderr)
        px, py, pw, ph = self.d.desktop.panel
        self.assertTrue(px <= icon.x and icon.x + icon.width <= px + pw and py <= icon.y
                        and icon.y + icon.height <= py + ph, f"icon {icon.rect} outside the panel")
        self.assertFalse(self.d.window_shown(self.main_window()), "the window is shown at start-up")
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.d.save_screenshot(os.path.join(SHOTS, f"{self.desktop}.png"))

    def test_3_left_click_restores_window(self):
        self.d.click(*self.wait_icon().center)
        try:
            self.wait_shown(True, "the window to be shown after a left click")
        finally:
            # Whatever the click opened instead (a menu), close it for the next checks.
            if not self.d.window_shown(self.main_window()):
                self.d.save_screenshot(os.path.join(self.d.dir, "left-click-failed.png"))
                self.d.key("Escape")
                time.sleep(0.5)

    def test_4_right_click_opens_menu_near_icon(self):
        icon = self.wait_icon()
        menu = self.d.open_menu(icon, button=3)
        try:
            print(f"{self.desktop}: the menu, drawn by {self.d.menu_drawn_by}, at {menu}; the icon at {icon.rect}",
                  file=sys.stderr)
            self.assertLessEqual(distance(menu, icon.rect), NEAR, f"menu at {menu}, icon at {icon.rect}")
            if self.d.desktop.menu_button != 3:
                # Where the program's menu comes on another button, the right click may open the
                # desktop's own menu instead: that it is the program's is checked too.
                self.assertEqual(self.d.menu_entries(menu), MENU_ENTRIES, "entries in the right click's menu")
        finally:
            self.d.close_menu(menu)

    def test_5_menu_change_applies_same_path_with_new_content(self):
        # The folder's one picture gets new content under the same name, and the bitmap made from
        # it goes (else Change may draw that bitmap itself): Change makes the same bitmap path
        # the wallpaper again, and the desktop must show the new content, not what it kept.
        # Three times in a row, each time another picture, back to the first at the end.
        for change, picture in enumerate((self.second, self.third, self.first), 1):
            os.remove(os.path.join(self.folder, "Scenara.bmp"))
            shutil.copy(picture, os.path.join(self.folder, "picture.jpg"))
            self.d.chown_to_user()
            self.assert_entries(self.open_menu(), f"entries in the menu (change {change})")
            self.d.choose(CHANGE)
            self.d.wait_wallpaper(picture)
            type(self).shown = picture
            if self.desktop == "swaybg":
                self.assertEqual(len(self.d.own_processes("swaybg")), 1, "swaybg processes of the program")

    def test_6_minimise_hides_window(self):
        if self.d.desktop.minimise == "none":
            self.skipTest(f"{self.d.desktop.title}: the program cannot learn of a window put away there")
        if not self.d.window_shown(self.main_window()):
            # Shown from the menu (Restore), if the left click did not show it.
            self.d.menu_entries(self.open_menu())
            self.d.choose(1)
            self.wait_shown(True, "the window to be shown by Restore")
        wid = self.main_window()
        # A window manager that lists the actions a window allows must list minimise: else a
        # user has no way to hide the window but Close, which ends the program.
        allowed = self.d.allowed_actions(wid)
        if allowed is not None:
            self.assertIn("_NET_WM_ACTION_MINIMIZE", allowed, "the window manager offers no minimise")
        # The left click brings the hidden window back, and it hides again as before, twice; it
        # is left hidden.
        for round in (1, 2, 3):
            self.d.minimise(wid)
            self.wait_shown(False, f"the window to be hidden after minimising ({round})")
            if round < 3:
                self.show_from_icon()
                self.wait_shown(True, f"the window to be shown by a left click after minimising ({round})")
                wid = self.main_window()

    def test_7_restart_keeps_picture_and_icon(self):
        if not self.d.desktop.restart:
            self.skipTest(f"{self.d.desktop.title} has no window manager or panel of its own to restart")
        self.d.desktop.restart(self.d)
        # The restarted panel may draw itself anew around the icon; the icon is found against
        # the panel as it was before the program started, as at first.
        time.sleep(2 * desktops.SLOW)
        self.d.wait_tray_host()
        self.d.wait_wallpaper(self.shown)
        self.wait_icon()
        self.assertFalse(self.d.window_shown(self.main_window()), "the window is shown after the restart")

    def test_8_exit_removes_icon(self):
        icon = self.wait_icon()
        self.assert_entries(self.d.open_menu(icon), "entries in the menu")
        self.d.choose(EXIT)
        try:
            code = self.d.wait_exit(self.app, WAIT)
        except AssertionError:
            self.d.save_screenshot(os.path.join(self.d.dir, "exit-failed.png"))
            raise
        self.assertEqual(code, 0, "exit status")
        # Where the icon was, the panel shows no bricks any more (whatever it moves there).
        x, y, w, h = icon.rect
        self.d.wait_until(lambda: not desktops.brick_squares(self.d.screenshot(), (x - 4, y - 4, w + 8, h + 8)),
                          WAIT, "the icon to leave the panel", interval=0.3)
        if self.desktop == "swaybg":
            self.assertEqual(self.d.own_processes("swaybg"), [], "the program's swaybg after it ended")


def case_for(name: str) -> type:
    faults = {
        "test_3_left_click_restores_window": (name == "gnome" and desktops.KNOWN_FAULT_LEFT_CLICK_GNOME)
        or (name == "enlightenment" and desktops.KNOWN_FAULT_CLICKS_ENLIGHTENMENT),
        "test_4_right_click_opens_menu_near_icon": (name == "sway" and desktops.KNOWN_FAULT_MENU_PLACE_SWAY)
        or (name == "enlightenment" and desktops.KNOWN_FAULT_CLICKS_ENLIGHTENMENT),
        "test_6_minimise_hides_window": (name == "cinnamon" and desktops.KNOWN_FAULT_MINIMISE_CINNAMON)
        or (name == "gnome" and desktops.KNOWN_FAULT_MINIMISE_GNOME),
    }
    body = {"desktop": name}
    for method, active in faults.items():
        if active:
            body[method] = known_fault(True)(getattr(DesktopCase, method))
    return type(f"On_{name}", (DesktopCase,), body)


def main() -> None:
    global PROGRAM, TESTDATA, SHOTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--testdata", required=True)
    parser.add_argument("--shots", default="")
    parser.add_argument("desktop", choices=sorted(desktops.DESKTOPS))
    opts = parser.parse_args()
    PROGRAM, TESTDATA = os.path.abspath(opts.program), os.path.abspath(opts.testdata)
    SHOTS = os.path.abspath(opts.shots) if opts.shots else ""
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(case_for(opts.desktop))
    result = unittest.TextTestRunner(verbosity=2, failfast=False).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
