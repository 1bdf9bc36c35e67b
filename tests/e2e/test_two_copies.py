"""End-to-end: two copies of the program share the settings. While Remove's box is open in one,
a click on the slider in the other is saved at once; and when another program holds the settings
locked, the click is told in a box of the second copy, and both copies run on.

    python3 test_two_copies.py --program build/bin/scenara [TestClass[.test_method] ...]
"""

from __future__ import annotations

import os
import sqlite3
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_tray  # noqa: E402
from test_change import center  # noqa: E402
from test_folders import main, place  # noqa: E402
from test_tray import WAIT  # noqa: E402

REMOVE_BUTTON = place((3840, 3000, 852, 372))
SLIDER = place((120, 840, 4572, 372))


class TwoCopies(test_tray.ScenaraCase):
    def database(self) -> str:
        return os.path.join(self.s.config_home, "Scenara", "settings.db")

    def stored_period(self) -> str | None:
        with sqlite3.connect(f"file:{self.database()}?mode=ro", uri=True, timeout=10) as db:
            row = db.execute("SELECT value FROM settings WHERE app='Scenara' AND "
                             "section='Period' AND key='Minutes'").fetchone()
            return row[0] if row else None

    def failure_box(self, app):
        """The unexpected-failure box of `app`: titled "Scenara", as its tray icon and its window
        are named."""
        icon = self.s.tray_icon(app)
        others = {self.main_window(app).id, icon.id if icon else None}
        boxes = [w for w in self.s.windows("Scenara", app.pid) if w.id not in others and w.width > 64]
        return boxes[0] if boxes else None

    def test_remove_box_open_in_one_and_the_slider_clicked_in_the_other(self):
        first = self.app
        second = self.s.launch(test_tray.PROGRAM)
        self.icon(second)

        # The first copy: Remove with nothing selected, its box left open.
        self.restore_by_click(first)
        self.s.click(*center(REMOVE_BUTTON))
        box = self.s.wait_until(lambda: self.s.window("Error - Folder Not selected", first.pid), WAIT,
                                "Remove's box in the first copy")

        # The second copy: a click on the slider is saved at once, the store being free.
        self.restore_by_click(second)
        second.wait_idle(timeout=WAIT)
        started = time.monotonic()
        self.s.click(*center(SLIDER))
        self.s.wait_until(lambda: self.stored_period() is not None, 3 * test_tray.SLOW,
                          "the second copy's period in the store")
        print(f"slider saved after {time.monotonic() - started:.2f} s with Remove's box open",
              file=sys.stderr)
        self.assertIsNone(self.failure_box(second), "a box in the second copy")
        first_value = self.stored_period()

        # Another program holds the store: the next click is told, and the copy runs on.
        holder = sqlite3.connect(self.database(), timeout=10, isolation_level=None)
        holder.execute("BEGIN IMMEDIATE")
        try:
            self.s.click(SLIDER[0] + SLIDER[2] - 4, SLIDER[1] + SLIDER[3] // 2)
            failure = self.s.wait_until(lambda: self.failure_box(second), 10 * test_tray.SLOW,
                                        "the unexpected-failure box in the second copy")
            self.wait_shown(failure.id)
        finally:
            holder.execute("ROLLBACK")
            holder.close()
        time.sleep(0.3)
        self.assertTrue(first.running(), "the first copy ended")
        self.assertTrue(second.running(), "the second copy ended")
        self.assertIsNotNone(self.s.tray_icon(first), "the first copy lost its icon")
        self.assertIsNotNone(self.s.tray_icon(second), "the second copy lost its icon")
        self.assertEqual(self.stored_period(), first_value, "the refused click was stored")
        self.assertIsNotNone(self.s.window("Error - Folder Not selected", first.pid), "Remove's box closed")
        del box


if __name__ == "__main__":
    sys.exit(main())
