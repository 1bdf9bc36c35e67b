"""End-to-end: the folder browser and the folder list, used with the mouse as a person does.

    python3 test_folders.py --program build/bin/scenara [TestClass[.test_method] ...]
"""

from __future__ import annotations

import argparse
import os
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_tray  # noqa: E402
from test_tray import WAIT, WINDOW_RECT  # noqa: E402

TWIPS_PER_PIXEL = 15


def place(twips: tuple[int, int, int, int]) -> tuple[int, int, int, int]:
    """A control's rectangle on the screen, from its twips inside the client area."""
    x, y, w, h = (round(v / TWIPS_PER_PIXEL) for v in twips)
    return WINDOW_RECT[0] + x, WINDOW_RECT[1] + y, w, h


DIRECTORY_LIST = place((120, 1800, 4572, 1152))
ADD_BUTTON = place((120, 3000, 612, 372))
FOLDER_LIST = place((120, 3480, 4572, 816))


def inked_rows(image: harness.Image) -> list[int]:
    """The rows of a list's picture that hold text or icons (dark or strongly coloured pixels)."""
    rows = []
    for y in range(image.height):
        if any(min(image.pixel(x, y)) < 110 for x in range(image.width)):
            rows.append(y)
    return rows


class FolderBrowser(test_tray.ScenaraCase):
    def setUp(self) -> None:
        self.s = harness.Session().start()
        self.addCleanup(self.s.stop)
        self.addCleanup(self._print_logs)
        self.pictures = os.path.join(self.s.home, "Pictures")
        for name in ("Autumn", "Holidays"):
            os.makedirs(os.path.join(self.pictures, name))
        self.app = self.s.launch(test_tray.PROGRAM)

    def stored(self) -> dict[str, str]:
        path = os.path.join(self.s.config_home, "Scenara", "settings.db")
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
            return dict(db.execute("SELECT key, value FROM settings WHERE app='Scenara' AND "
                                   "section='WallpaperLocation'"))

    def test_a_folder_opened_with_the_mouse_is_added_by_the_add_button(self):
        self.restore_by_click()
        self.assert_placed(self.main_window().id)
        x, y, w, h = DIRECTORY_LIST
        inner = (x + 3, y + 3, w - 24, h - 6)  # inside the frame, left of a scroll bar

        # The browser opens the Pictures folder: its subfolders, Autumn and Holidays, are the
        # list's last entries. Scroll to the end, and double-click the last one.
        self.s.x("xdotool", "mousemove", str(x + w // 3), str(y + h // 2))
        for _ in range(12):
            self.s.x("xdotool", "click", "5")
        self.app.wait_idle(timeout=WAIT)
        rows = inked_rows(self.s.screenshot(inner))
        self.assertTrue(rows, "the directory list shows nothing")
        last = rows[-1]
        top = last
        while top - 1 in rows:
            top -= 1
        self.s.click(inner[0] + 40, inner[1] + (top + last) // 2, repeat=2)
        self.app.wait_idle(timeout=WAIT)

        self.assertEqual(self.stored(), {}, "opening a folder wrote to the store")
        self.s.click(ADD_BUTTON[0] + ADD_BUTTON[2] // 2, ADD_BUTTON[1] + ADD_BUTTON[3] // 2)
        self.s.wait_until(lambda: "NoOfPaths" in self.stored(), WAIT, "the folder to be stored")
        self.assertEqual(self.stored(),
                         {"NoOfPaths": "1", "Path 1": os.path.join(self.pictures, "Holidays")})

        # The list shows one entry: text in its first row, nothing below it down to where a
        # horizontal scroll bar would be (the path may be wider than the list).
        self.app.wait_idle(timeout=WAIT)
        fx, fy, fw, fh = FOLDER_LIST
        shown = inked_rows(self.s.screenshot((fx + 3, fy + 3, fw - 24, fh - 6 - 20)))
        self.assertTrue(shown, "the folder list shows nothing")
        self.assertLess(max(shown) - min(shown), 20, "more than one line in the folder list")
        self.assertTrue(self.app.running())


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    opts, rest = parser.parse_known_args()
    test_tray.PROGRAM = os.path.abspath(opts.program)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
