"""End-to-end: random and selective changes (by the mouse and by the keyboard alone), seen on the
root window of a real X display.

Three folders hold one real picture each (a flower, the libjpeg test photo, a GIF car); the
folder list names them. Each change is checked by the window's caption (the drawn file's name) and
by the pixmap named in _XROOTPMAP_ID, which must show that picture scaled to fill the screen as
ImageMagick does it.

    python3 test_change.py --program build/bin/scenara --dump build/bin/scenara_x11_pixmap_dump \
        --testdata tests/data [TestClass[.test_method] ...]
"""

from __future__ import annotations

import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_tray  # noqa: E402
from test_folders import inked_rows, place  # noqa: E402
from test_tray import WAIT  # noqa: E402

SCREEN = (1024, 768)
DUMP = ""
TESTDATA = ""
PICTURES = {"one": "jpeg/flower2.jpg", "two": "jpeg/testorig.jpg", "three": "gif/porsche.gif"}
MAX_MEAN_DIFFERENCE = 4.0  # per channel, 0..255: our scaler against ImageMagick's

CHANGE_BUTTON = place((120, 120, 1572, 612))
SELECT_BUTTON = place((2400, 120, 1572, 612))
FILE_LIST = place((120, 3000, 4572, 1800))


def center(rect: tuple[int, int, int, int]) -> tuple[int, int]:
    return rect[0] + rect[2] // 2, rect[1] + rect[3] // 2


class DesktopChecks:
    """What the desktop shows, for a test that has `s`, `app`, `folders` (the name of each
    picture's folder) and `wanted` (each picture as the root must show it)."""

    # ---- what the desktop shows --------------------------------------------------------------

    def root_pixmap(self) -> int | None:
        value = self.s.root_prop("_XROOTPMAP_ID")
        m = re.search(r"0x[0-9a-f]+", value or "")
        return int(m.group(0), 16) if m else None

    def pixmap_image(self, pixmap: int) -> harness.Image:
        out = os.path.join(self.s.dir, "pixmap.ppm")
        subprocess.run([DUMP, hex(pixmap), out], env=self.s.env(), check=True, timeout=60,
                       capture_output=True)
        with open(out, "rb") as f:
            return harness.Image.from_ppm(f.read())

    def shown_folder(self, pixmap: int) -> str:
        """Which folder's picture the root shows, and that it is shown as it should be."""
        image = self.pixmap_image(pixmap)
        differences = {name: harness.mean_difference(image, want) for name, want in self.wanted.items()}
        best = min(differences, key=differences.get)
        print(f"  root pixmap {pixmap:#x}: {best} (mean difference {differences[best]:.2f}; "
              f"all {', '.join(f'{n} {d:.1f}' for n, d in differences.items())})", file=sys.stderr)
        self.assertLessEqual(differences[best], MAX_MEAN_DIFFERENCE, "the root shows none of the pictures")
        return best

    def wait_new_pixmap(self, old: int | None) -> int:
        return self.s.wait_until(lambda: (p := self.root_pixmap()) and p != old and p, WAIT,
                                 "a new wallpaper on the root window")

    def caption(self, wid: int) -> str:
        value = self.s.prop(wid, "_NET_WM_NAME") or self.s.prop(wid, "WM_NAME") or ""
        return value.strip('"')

    def assert_change(self, wid: int, before: int | None) -> tuple[int, str]:
        """A change happened: a new root pixmap that shows one folder's picture, and the
        caption names the drawn file (or that folder's own bitmap)."""
        pixmap = self.wait_new_pixmap(before)
        self.app.wait_idle(timeout=WAIT)
        folder = self.shown_folder(pixmap)
        self.assertIn(self.caption(wid), {os.path.basename(PICTURES[folder]), "Scenara.bmp"})
        self.assertTrue(os.path.exists(os.path.join(self.folders[folder], "Scenara.bmp")))
        return pixmap, folder

class Changes(DesktopChecks, test_tray.ScenaraCase):
    def setUp(self) -> None:
        self.s = harness.Session(screen=f"{SCREEN[0]}x{SCREEN[1]}x24").start()
        self.addCleanup(self.s.stop)
        self.addCleanup(self._print_logs)
        self.folders = {}
        for name, picture in PICTURES.items():
            folder = os.path.join(self.s.home, "Wallpapers", name)
            os.makedirs(folder)
            shutil.copy(os.path.join(TESTDATA, picture), folder)
            self.folders[name] = folder
        self.wanted = {name: harness.filled(os.path.join(TESTDATA, p), *SCREEN) for name, p in PICTURES.items()}
        # An editor that writes down what it was given; its folder's name has a space in it.
        self.edited = os.path.join(self.s.dir, "edited")
        editor = os.path.join(self.s.dir, "an editor", "edit")
        os.makedirs(os.path.dirname(editor))
        with open(editor, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s" "$*" > "{self.edited}.tmp" && mv "{self.edited}.tmp" "{self.edited}"\n')
        os.chmod(editor, 0o755)
        harness.seed_settings(self.s.config_home, harness.folder_list_rows(list(self.folders.values()))
                              + [("Edit", "Editor", f"'{editor}' --from-scenara")])
        self.app = self.s.launch(test_tray.PROGRAM)

    # ---- tests -----------------------------------------------------------------------------

    def test_the_button_and_the_menu_change_at_random_and_a_click_in_the_list_chooses(self):
        wid = self.main_window().id
        # Start-up made the first change.
        pixmap, folder = self.assert_change(wid, None)

        self.restore_by_click()
        self.assert_placed(wid)
        self.s.click(*center(CHANGE_BUTTON))
        pixmap, folder = self.assert_change(wid, pixmap)

        self.s.minimize(wid)
        self.wait_hidden(wid)
        # The file list reads a folder when a change walks it, before the apply writes that
        # folder's "Scenara.bmp": it shows the bitmap only if it was there already.
        converted = {name: os.path.exists(os.path.join(f, "Scenara.bmp")) for name, f in self.folders.items()}
        self.choose(2)  # Change
        pixmap, folder = self.assert_change(wid, pixmap)

        # The selective change: the list shows the current folder's files as it read them, in a
        # file manager's order; a click on the first one applies it.
        listed = [os.path.basename(PICTURES[folder])] + (["Scenara.bmp"] if converted[folder] else [])
        first = sorted(listed, key=str.lower)[0]
        self.restore_by_click()
        x, y, w, h = FILE_LIST
        inner = (x + 3, y + 3, w - 24, h - 6)
        hidden = self.s.screenshot(inner)
        self.s.click(*center(SELECT_BUTTON))
        self.s.wait_until(lambda: self.s.screenshot(inner).data != hidden.data, WAIT, "the file list to show")
        self.app.wait_idle(timeout=WAIT)
        # The first name's line, found on the screen: its first inked row is its text's top, or
        # the top of its highlight when it is the selected one; a click just below is on it.
        rows = inked_rows(self.s.screenshot(inner))
        self.assertTrue(rows, "the file list shows no names")
        self.s.click(inner[0] + 20, inner[1] + rows[0] + 3)
        pixmap, chosen = self.assert_change(wid, pixmap)
        self.assertEqual(chosen, folder)
        self.assertEqual(self.caption(wid), first)
        self.assertTrue(self.app.running())


    def test_edit_opens_the_current_picture_and_delete_removes_it(self):
        wid = self.main_window().id
        pixmap, folder = self.assert_change(wid, None)
        current = os.path.join(self.folders[folder], self.caption(wid))
        self.assertTrue(os.path.exists(current))

        self.choose(3)  # Edit
        self.s.wait_until(lambda: os.path.exists(self.edited), WAIT, "the editor to start")
        with open(self.edited) as f:
            self.assertEqual(f.read(), f"--from-scenara {current}")

        self.choose(4)  # Delete
        box = self.s.wait_until(lambda: self.s.window("Delete File", self.app.pid), WAIT,
                                'the box titled "Delete File"')
        self.wait_shown(box.id)
        self.s.x("xdotool", "windowactivate", "--sync", str(box.id))
        self.s.key("alt+y")
        self.s.wait_until(lambda: not os.path.exists(current), WAIT, "the picture to be deleted")
        if os.path.basename(current) != "Scenara.bmp":  # the converted bitmap stays
            self.assertTrue(os.path.exists(os.path.join(self.folders[folder], "Scenara.bmp")))
        self.assertTrue(self.app.running())


class KeyboardSelectiveChange(DesktopChecks, test_tray.ScenaraCase):
    """The selective change with the keyboard alone, once the window is restored: Tab to the
    button, Space shows the file list with the focus in it, Home or End selects, Enter chooses."""

    NAMES = {"flower2.jpg": "one", "testorig.jpg": "two"}

    def setUp(self) -> None:
        self.s = harness.Session(screen=f"{SCREEN[0]}x{SCREEN[1]}x24").start()
        self.addCleanup(self.s.stop)
        self.addCleanup(self._print_logs)
        self.folder = os.path.join(self.s.home, "Wallpapers")
        os.makedirs(self.folder)
        for name in self.NAMES:
            shutil.copy(os.path.join(TESTDATA, PICTURES[self.NAMES[name]]), self.folder)
        harness.seed_settings(self.s.config_home, harness.folder_list_rows([self.folder]))
        self.folders = {folder: self.folder for folder in self.NAMES.values()}
        self.wanted = {folder: harness.filled(os.path.join(TESTDATA, PICTURES[folder]), *SCREEN)
                       for folder in self.NAMES.values()}
        self.app = self.s.launch(test_tray.PROGRAM)

    def test_tab_space_then_the_list_by_its_keys_and_enter(self):
        wid = self.main_window().id
        pixmap = self.wait_new_pixmap(None)
        self.app.wait_idle(timeout=WAIT)
        current = self.caption(wid)
        self.assertIn(current, self.NAMES)

        self.restore_by_click()
        self.assert_placed(wid)
        self.app.wait_idle(timeout=WAIT)
        x, y, w, h = FILE_LIST
        inner = (x + 3, y + 3, w - 24, h - 6)
        hidden = self.s.screenshot(inner)
        # From the first control, the button "Selective Wallpaper Change" is the fifth Tab away:
        # the slider, the period, the drive list, the directory list, then the button.
        for _ in range(5):
            self.s.key("Tab")
        self.s.key("space")
        self.s.wait_until(lambda: self.s.screenshot(inner).data != hidden.data, WAIT, "the file list to show")
        self.app.wait_idle(timeout=WAIT)
        shown = self.s.screenshot(inner)
        # The other file: the last name with End, the first with Home (the names sort as listed).
        other, key = ("testorig.jpg", "End") if current == "flower2.jpg" else ("flower2.jpg", "Home")
        self.s.key(key)
        self.s.wait_until(lambda: self.s.screenshot(inner).data != shown.data, WAIT, "the highlight to move")
        self.app.wait_idle(timeout=WAIT)
        self.assertEqual(self.root_pixmap(), pixmap, "moving the highlight applied a picture")
        self.s.key("Return")
        pixmap, chosen = self.assert_change(wid, pixmap)
        self.assertEqual(self.caption(wid), other)
        self.assertEqual(chosen, self.NAMES[other])
        self.assertEqual(self.s.screenshot(inner).data, hidden.data, "the file list is still shown")
        self.assertTrue(self.app.running())


class WithoutItsModules(test_tray.ScenaraCase):
    """A program whose modules are not where it looks for them: a JPEG is a picture it cannot
    read, which it says, and it goes on running."""

    def setUp(self) -> None:
        self.s = harness.Session().start()
        self.addCleanup(self.s.stop)
        self.addCleanup(self._print_logs)
        folder = os.path.join(self.s.home, "Wallpapers")
        os.makedirs(folder)
        shutil.copy(os.path.join(TESTDATA, PICTURES["one"]), folder)
        harness.seed_settings(self.s.config_home, harness.folder_list_rows([folder]))
        alone = os.path.join(self.s.dir, "alone", "bin", "scenara")
        os.makedirs(os.path.dirname(alone))
        shutil.copy(test_tray.PROGRAM, alone)
        self.app = self.s.launch(alone)

    def test_a_picture_of_theirs_is_one_it_cannot_read(self):
        box = self.s.wait_until(lambda: self.s.window("Error - Unsupported file type", self.app.pid),
                                WAIT, 'the box titled "Error - Unsupported file type"')
        self.assertTrue(box)
        self.assertIn("scenara-raster.so", self.app.log())
        self.assertTrue(self.app.running())


def main() -> int:
    global DUMP, TESTDATA
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--dump", required=True)
    parser.add_argument("--testdata", required=True)
    opts, rest = parser.parse_known_args()
    test_tray.PROGRAM = os.path.abspath(opts.program)
    DUMP, TESTDATA = os.path.abspath(opts.dump), os.path.abspath(opts.testdata)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
