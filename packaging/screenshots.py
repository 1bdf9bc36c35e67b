#!/usr/bin/env python3
"""Makes the README's screenshots again: the restored window and the open tray menu, on a private
Xvfb with openbox and trayer, over a wallpaper that the program set itself from two folders of
the project's test pictures.

    packaging/screenshots.py --program build-program/bin/scenara --testdata tests/data --out docs
"""

import argparse
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

PICTURES = {"Flowers": "jpeg/flower2.jpg", "Cars": "gif/porsche.gif"}


def crop_png(s, rect, path):
    x, y, w, h = rect
    s.x("import", "-silent", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--testdata", required=True)
    parser.add_argument("--out", required=True)
    opts = parser.parse_args()
    os.makedirs(opts.out, exist_ok=True)

    with harness.Session(screen="1024x768x24") as s:
        folders = []
        for name, picture in PICTURES.items():
            folder = os.path.join(s.home, "Pictures", name)
            os.makedirs(folder)
            shutil.copy(os.path.join(opts.testdata, picture), folder)
            folders.append(folder)
        harness.seed_settings(s.config_home, harness.folder_list_rows(folders))

        app = s.launch(os.path.abspath(opts.program))
        icon = s.wait_tray_icon(app, 10)
        app.wait_idle(timeout=10)

        # The window, restored with a click on the icon, with its frame.
        s.click(*icon.center)
        window = s.wait_until(lambda: s.window_with_role("FrmMain", app.pid), 10, "the window")
        s.wait_until(lambda: s.viewable(window.id), 10, "the window to be shown")
        time.sleep(0.5)
        app.wait_idle(timeout=10)
        x, y, w, h = s.state(window.id).rect
        crop_png(s, (x - 12, y - 36, w + 24, h + 48), os.path.join(opts.out, "window.png"))

        # The tray menu, opened with a right click, with the tray it belongs to.
        s.minimize(window.id)
        time.sleep(0.5)
        s.click(*icon.center, button=3)
        menu = s.wait_until(lambda: s.popups(app.pid), 10, "the tray menu")[0]
        time.sleep(0.3)
        app.wait_idle(timeout=10)
        left = min(menu.x, icon.x) - 16
        right = max(menu.x + menu.width, icon.x + icon.width) + 16
        crop_png(s, (left, 0, right - left, menu.y + menu.height + 16),
                 os.path.join(opts.out, "tray-menu.png"))
        s.key("Escape")
        print(f"screenshots in {opts.out}: window.png, tray-menu.png")
    return 0


if __name__ == "__main__":
    sys.exit(main())
