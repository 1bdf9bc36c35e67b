"""The built scenara.exe on Wine's desktop, driven as a user drives it.

    test_program.py --wine-run cmake/wine-run --program scenara.exe --probe probe.exe
                    --testdata tests/data [--screenshots DIR]

The program starts with a settings database in a temporary %APPDATA% whose folder list holds a
folder of real pictures: it starts hidden with its icon in the notification area, applies a
picture at start-up (the path lands in the profile's wallpaper setting), a left click on the icon
restores the window with every control, a right click pops up the menu, the same two mouse
messages sent to the window straight do the same, and Exit from the menu ends it. With
--screenshots it also writes windows-window.png and windows-tray-menu.png there.
"""

from __future__ import annotations

import argparse
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winedesk  # noqa: E402
from winedesk import wait_until  # noqa: E402

PICTURES = ["jpeg/testorig.jpg", "jpeg/flower2.jpg", "gif/dispose_bgnd_rgba.gif"]
TASKBAR_Y = 758  # the middle of Wine's taskbar, the bottom 20 pixels of its desktop
TRAY_MESSAGE = "0x8003"  # the callback message the front-end gives the notification area

# The controls of the window: class, and position and size in pixels at 96 dots per inch (the
# control table's twips divided by 15), in the order of the table.
CONTROLS = {
    100: ("Button", (8, 8, 105, 41), "Random Wallpaper Change Now"),
    101: ("Button", (120, 8, 33, 25), "Sec"),
    102: ("Button", (160, 8, 105, 41), "   Selective  Wallpaper Change"),
    103: ("Static", (272, 8, 41, 41), "Change only once"),
    104: ("Button", (304, 24, 9, 17), "Check1"),
    105: ("Edit", (120, 40, 33, 19), "10"),
    106: ("msctls_trackbar32", (8, 56, 305, 25), ""),
    107: ("Static", (16, 80, 9, 17), "1"),
    108: ("Static", (16, 80, 289, 17), "Period between changes (minutes approx)"),
    109: ("Static", (288, 80, 17, 17), "100"),
    110: ("ComboBox", (8, 96, 305, 19), None),
    111: ("ListBox", (8, 120, 305, 77), ""),
    112: ("Button", (8, 200, 41, 25), "Add"),
    113: ("Static", (56, 200, 41, 25), "Qty of folders"),
    114: ("Edit", (96, 200, 25, 19), "1"),
    115: ("Static", (136, 200, 113, 33), "Random folder list from which files are selected"),
    116: ("Button", (256, 200, 57, 25), "Remove"),
    117: ("ListBox", (8, 232, 305, 54), ""),
    118: ("Static", (8, 304, 297, 17), None),
    119: ("ListBox", (8, 200, 305, 120), ""),
}


def fields(line: str) -> dict[str, str]:
    """The key=value fields of a probe line; quoted values keep their blanks."""
    return {k: v.strip('"') for k, v in re.findall(r'(\w+)=("(?:[^"\\]|\\.)*"|\S+)', line)}


class Failures:
    def __init__(self) -> None:
        self.messages: list[str] = []

    def check(self, ok: bool, what: str) -> bool:
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            self.messages.append(what)
        return ok


def form_state(desk: winedesk.Desktop) -> tuple[dict[str, str], dict[int, dict[str, str]]]:
    status, lines = desk.probe("windows")
    if status != 0:
        return {}, {}
    form = next((fields(l) for l in lines if l.startswith("form ")), {})
    controls = {int(f["id"]): f for f in (fields(l) for l in lines if l.startswith("control "))}
    return form, controls


def taskbar_y(desk: winedesk.Desktop) -> int:
    """The middle row of Wine's taskbar: TASKBAR_Y on the usual desktop, else as the probe reads
    it (once per desktop)."""
    if desk.size == winedesk.SIZE:
        return TASKBAR_Y
    if not hasattr(desk, "taskbar_y"):
        status, lines = desk.probe("taskbar")
        _, y, _, h = map(int, fields(lines[0])["rect"].split(",")) if status == 0 else (0, 0, 0, 0)
        desk.taskbar_y = y + h // 2 if h else desk.size[1] - 10
    return desk.taskbar_y


def tray_icon(desk: winedesk.Desktop, shot: str) -> tuple[int, int] | None:
    """The centre of the rightmost icon in the taskbar's notification area."""
    desk.screenshot(shot)
    row = taskbar_y(desk)
    left = desk.size[0] - 200
    background = desk.pixel(shot, desk.size[0] * 600 // 1024, row)
    out = subprocess.run(["convert", shot, "-crop", f"200x1+{left}+{row}", "-depth", "8",
                          "rgb:-"], check=True, capture_output=True).stdout
    xs = [left + i // 3 for i in range(0, len(out), 3)
          if abs(out[i] - background[0]) + abs(out[i + 1] - background[1]) +
          abs(out[i + 2] - background[2]) > 60]
    if not xs:
        return None
    right = max(xs)
    left = min(x for x in xs if x > right - 20 * desk.size[0] // 1024)
    return (left + right) // 2, row


def crop(desk: winedesk.Desktop, path: str, rect: tuple[int, int, int, int]) -> None:
    x, y, w, h = rect
    x, y = max(0, x), max(0, y)
    w, h = min(w, desk.size[0] - x), min(h, desk.size[1] - y)
    whole = path + ".whole.png"
    desk.screenshot(whole)
    subprocess.run(["convert", whole, "-crop", f"{w}x{h}+{x}+{y}", "+repage", path], check=True)
    os.remove(whole)


def write_settings(appdata: str, rows: list[tuple[str, str, str]]) -> None:
    """Writes (section, key, value) rows into the settings database under `appdata`, as the
    program keeps it in %APPDATA%\\Scenara\\settings.db, before the program starts."""
    os.makedirs(os.path.join(appdata, "Scenara"), exist_ok=True)
    with sqlite3.connect(os.path.join(appdata, "Scenara", "settings.db")) as db:
        db.execute("CREATE TABLE IF NOT EXISTS settings(app TEXT, section TEXT, key TEXT, "
                   "value TEXT, PRIMARY KEY(app, section, key))")
        db.executemany("INSERT OR REPLACE INTO settings VALUES('Scenara', ?, ?, ?)", rows)
    db.close()


def wallpaper_setting(desk: winedesk.Desktop, tmp: str) -> str:
    out = os.path.join(tmp, "reg.txt")
    with open(out, "w") as f:
        subprocess.run([desk.wine_run, "reg", "query", r"HKCU\Control Panel\Desktop", "/v",
                        "Wallpaper"], env=desk.env, stdout=f, stderr=subprocess.STDOUT,
                       stdin=subprocess.DEVNULL, timeout=60)
    with open(out, errors="replace") as f:
        m = re.search(r"Wallpaper\s+REG_SZ\s+(.*)", f.read())
    return m.group(1).strip() if m else ""


def run(args: argparse.Namespace, tmp: str) -> list[str]:
    failures = Failures()
    pictures = os.path.join(tmp, "Bilder")
    os.makedirs(pictures)
    for p in PICTURES:
        shutil.copy(os.path.join(args.testdata, p), pictures)
    appdata = os.path.join(tmp, "appdata")
    write_settings(appdata, [("WallpaperLocation", "NoOfPaths", "1"),
                             ("WallpaperLocation", "Path 1", winedesk.wine_path(pictures)),
                             ("WallpaperLocation", "Path", winedesk.wine_path(pictures))])

    with winedesk.Desktop(args.wine_run, tmp, args.probe) as desk:
        # Wine sets %APPDATA% from the prefix's profile; the command interpreter sets it for the
        # program alone.
        desk.start("cmd", "/c", f"set APPDATA={winedesk.wine_path(appdata)}&&"
                   f"{winedesk.wine_path(args.program)}")
        form, controls = wait_until(lambda: (lambda s: s if s[0] else None)(form_state(desk)),
                                    30, 0.5) or ({}, {})
        if not failures.check(bool(form), "the program's window exists"):
            return failures.messages
        failures.check(form["visible"] == "0", "it starts hidden")
        failures.check(form["owner"] == "1", "owned by a hidden window: no taskbar button")
        failures.check(form["client"] == "318,246,316,324",
                       f"client area at 4776,3684 twips, 4740x4860 twips: {form['client']}")
        # The start-up change: a picture of the folder list, its bitmap the wallpaper.
        caption = wait_until(lambda: form_state(desk)[0].get("caption", ""), 20, 0.5)
        failures.check(caption in {os.path.basename(p) for p in PICTURES},
                       f"the caption names the picture applied at start-up: {caption!r}")
        wallpaper = wallpaper_setting(desk, tmp)
        failures.check(wallpaper == winedesk.wine_path(os.path.join(pictures, "Scenara.bmp")),
                       f"the profile's wallpaper is the bitmap beside the picture: {wallpaper!r}")
        failures.check(os.path.getsize(os.path.join(pictures, "Scenara.bmp")) > 54,
                       "Scenara.bmp was written")

        icon = wait_until(lambda: tray_icon(desk, os.path.join(tmp, "tray.png")), 10)
        if not failures.check(icon is not None, f"the icon is in the notification area: {icon}"):
            return failures.messages
        desk.click(*icon, button=1)
        form, controls = wait_until(
            lambda: (lambda s: s if s[0].get("visible") == "1" else None)(form_state(desk)), 10,
            0.3) or ({}, {})
        failures.check(form.get("visible") == "1", "a left click on the icon restores the window")
        for ident, (cls, rect, text) in CONTROLS.items():
            c = controls.get(ident, {})
            failures.check(c.get("class") == cls and c.get("rect") == ",".join(map(str, rect)) and
                           (text is None or c.get("text") == text),
                           f"control {ident}: {cls} at {rect} {text!r}: {c.get('class')} "
                           f"{c.get('rect')} {c.get('text')!r}")
        failures.check(controls.get(119, {}).get("visible") == "0", "the file list starts hidden")
        failures.check(controls.get(117, {}).get("items") == "1",
                       "the folder list holds the folder")
        if args.screenshots:
            time.sleep(0.5)
            x, y, w, h = map(int, form["frame"].split(","))
            crop(desk, os.path.join(args.screenshots, "windows-window.png"),
                 (x - 12, y - 12, w + 24, h + 24))

        # The selective change: the button shows the file list over the folder controls, and a
        # click on a name applies that picture.
        origin = tuple(map(int, form["client"].split(",")[:2]))
        desk.click(origin[0] + 160 + 52, origin[1] + 8 + 20)
        files = wait_until(lambda: (lambda c: c if c.get("visible") == "1" else None)(
            form_state(desk)[1].get(119, {})), 10) or {}
        _, lines = desk.probe("windows")
        names = re.findall(r'"([^"]*)"', next((l for l in lines if "id=119 " in l), ""))[2:]
        failures.check(files.get("enabled") == "1" and
                       {os.path.basename(p) for p in PICTURES} <= set(names),
                       f"Selective Wallpaper Change shows the folder's files: {names}")
        target = next((n for n in names if n in {os.path.basename(p) for p in PICTURES} and
                       n != caption), "")
        if failures.check(bool(target), f"another picture is listed: {names}"):
            row = names.index(target)
            rect = tuple(map(int, files["rect"].split(",")))
            desk.click(origin[0] + rect[0] + 40, origin[1] + rect[1] + 2 + row * 13 + 6)
            failures.check(wait_until(lambda: form_state(desk)[0].get("caption") == target, 10),
                           f"a click on {target} applies it: the caption names it")
        # Minimised, it hides; the window's own message restores it, as the icon's click does.
        desk.probe("send", "0x0112", "0xF020", "0")  # WM_SYSCOMMAND SC_MINIMIZE
        failures.check(bool(wait_until(lambda: form_state(desk)[0].get("visible") == "0", 10)),
                       "minimising hides the window")
        desk.probe("send", TRAY_MESSAGE, "1", "514")  # the icon's WM_LBUTTONUP
        failures.check(bool(wait_until(lambda: form_state(desk)[0].get("visible") == "1", 10)),
                       "the icon's notification of 514 restores the window")

        desk.click(*icon, button=3)
        status, menu = wait_until(lambda: (lambda r: r if r[0] == 0 else None)(
            desk.probe("menu")), 10) or (1, [])
        # (Its entries are read in the front-end's own tests: a menu is its process's own.)
        failures.check(status == 0, f"a right click on the icon pops up the menu: {menu}")
        if args.screenshots and status == 0:
            time.sleep(0.5)
            x, y, _, _ = map(int, fields(menu[0])["rect"].split(","))
            desk.xdotool("mousemove", str(x + 40), str(y + 10))  # off the icon and its tip
            time.sleep(0.8)
            crop(desk, os.path.join(args.screenshots, "windows-tray-menu.png"),
                 (x - 12, y - 12, winedesk.SIZE[0] - x + 12, winedesk.SIZE[1] - y + 12))
        desk.xdotool("key", "Escape")
        failures.check(bool(wait_until(lambda: desk.probe("menu")[0] == 1, 10)),
                       "Escape dismisses the menu")

        desk.probe("send", TRAY_MESSAGE, "1", "517")  # the icon's WM_RBUTTONUP
        failures.check(bool(wait_until(lambda: desk.probe("menu")[0] == 0, 10)),
                       "the icon's notification of 517 pops up the menu")
        desk.xdotool("key", "e")  # Exit, by its access key
        failures.check(bool(wait_until(lambda: not form_state(desk)[0], 15, 0.5)),
                       "Exit from the menu ends the program")
        shot = os.path.join(tmp, "after.png")
        failures.check(wait_until(lambda: tray_icon(desk, shot) is None, 10) is None or
                       tray_icon(desk, shot) is None, "and its icon is gone")
    return failures.messages


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--testdata", required=True)
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="scenara-win32-e2e-") as tmp:
        failed = run(args, tmp)
    for f in failed:
        print("failed:", f)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
