"""The built scenara.exe on Wine's desktop, end to end, one group of behaviours per run.

    test_end_to_end.py --wine-run cmake/wine-run --program scenara.exe --probe probe.exe
                       --recorder scenara_echo_args.exe --testdata tests/data
                       --group tray|change|schedule|files|window|standin [--dpi N]
                       [--screenshots DIR]

Each group runs in a Wine prefix of its own, made fresh in a temporary folder, with the settings
database written before the program starts. The groups:

  tray      the icon's pixels in the notification area at start-up, the hidden window, a left
            click showing it at its place and size, minimising hiding it, the popup menu's seven
            entries in order and the two of Screen Show, About, Restore, and Exit removing the icon
  change    random changes across three folders of JPEG, GIF, bitmap, icon and metafile pictures
            and a selective change from the file list: the bitmap beside the picture, the
            profile's wallpaper setting, Wine's desktop showing it, the caption and the tip
  schedule  screen show with a period of 1 (a change every two seconds) and its stop; once mode
            (one change, the end at the first minute tick)
  files     a folder named in Cyrillic and Chinese letters, with blanks, applied and named in the
            registry and the tip; Edit starting the stored editor command (a recording program in
            a folder of the same kind) with the picture's path; Delete answered No, then Yes
  window    at the scaling of --dpi: the client area's size, no picture left in the window after
            a change, the pointer over every column opening nothing, the icon back after the
            notification area lost it and broadcast TaskbarCreated, the input box's OK and Cancel
  standin   a folder that refuses writes: its bitmap in %LOCALAPPDATA%\\Scenara, one file,
            replaced at each change, and the wallpaper

Menus are chosen with the mouse, as a user does: the keyboard does not reach a menu that a
program other than the desktop's pops up on Wine's desktop. With --screenshots the change group
also writes windows-wallpaper.png there: the desktop with a wallpaper set, and the tray's tip.
"""

from __future__ import annotations

import argparse
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winedesk  # noqa: E402
from test_program import (Failures, crop, fields, form_state, tray_icon,  # noqa: E402
                          write_settings)
from winedesk import wait_until, wine_path  # noqa: E402

MENU = ["&Restore", "&Change", "E&dit", "&Delete", "Screen Show", "&About", "&Exit"]
SCREEN_SHOW = ["&Start", "Sto&p"]
GREYS = {(0, 0, 0), (0x80, 0x80, 0x80), (0xC0, 0xC0, 0xC0), (0xFF, 0xFF, 0xFF)}


class Session:
    """The program on a desktop, with a temporary %APPDATA% of its own."""

    def __init__(self, args: argparse.Namespace, desk: winedesk.Desktop, tmp: str,
                 failures: Failures) -> None:
        self.args, self.desk, self.tmp, self.failures = args, desk, tmp, failures
        self.appdata = os.path.join(tmp, "appdata")
        self.icon: tuple[int, int] | None = None
        self._shots = 0

    def settings(self, rows: list[tuple[str, str, str]]) -> None:
        write_settings(self.appdata, rows)

    def one_folder(self, name: str, pictures: list[str]) -> str:
        """Makes the folder `name` with `pictures` of the test data, the folder list's only
        one and the browse folder; returns its path."""
        folder = os.path.join(self.tmp, name)
        os.makedirs(folder)
        for p in pictures:
            shutil.copy(os.path.join(self.args.testdata, p), folder)
        self.settings([("WallpaperLocation", "NoOfPaths", "1"),
                       ("WallpaperLocation", "Path 1", wine_path(folder)),
                       ("WallpaperLocation", "Path", wine_path(folder))])
        return folder

    def start(self) -> dict[str, str]:
        """Starts the program; returns its form once its start-up change has set the caption."""
        self.desk.start("cmd", "/c", f"set APPDATA={wine_path(self.appdata)}&&"
                        f"{wine_path(self.args.program)}")
        form = wait_until(lambda: (lambda f: f if f.get("caption") not in (None, "",
                                                                           "Change Wallpaper")
                                   else None)(self.form()), 30, 0.5) or {}
        self.icon = wait_until(lambda: tray_icon(self.desk, self.shot()), 10)
        return form

    def form(self) -> dict[str, str]:
        return form_state(self.desk)[0]

    def shot(self) -> str:
        self._shots += 1
        return os.path.join(self.tmp, f"shot-{self._shots}.png")

    def menus(self) -> list[tuple[int, int, int, int]]:
        status, lines = self.desk.probe("menu")
        if status != 0:
            return []
        return [tuple(map(int, fields(l)["rect"].split(","))) for l in lines]

    def popup(self) -> tuple[int, int, int, int] | None:
        """Right-clicks the icon; returns the menu's rectangle once it is shown."""
        self.desk.click(*self.icon, button=3)
        shown = wait_until(self.menus, 10)
        return shown[0] if shown else None

    @staticmethod
    def row(rect: tuple[int, int, int, int], rows: int, index: int) -> tuple[int, int]:
        x, y, w, h = rect
        height = (h - 6) / rows  # a menu's frame is 3 pixels on each side
        return x + min(40, w // 2), int(y + 3 + height * (index + 0.5))

    def choose(self, entry: str, sub: str | None = None) -> bool:
        """Chooses an entry of the tray menu (and of its submenu) with the mouse."""
        rect = self.popup()
        if not rect:
            return False
        self.desk.xdotool("mousemove", *map(str, self.row(rect, len(MENU), MENU.index(entry))))
        if sub is None:
            time.sleep(0.2)
            self.desk.xdotool("click", "1")
            return bool(wait_until(lambda: not self.menus(), 10))
        both = wait_until(lambda: (lambda m: m if len(m) == 2 else None)(self.menus()), 10)
        if not both:
            return False
        submenu = min(both, key=lambda r: r[3])
        # Along the entry into the submenu, then down its column, as a hand does.
        x, y = self.row(submenu, len(SCREEN_SHOW), 0)
        self.desk.xdotool("mousemove", str(x), str(y))
        time.sleep(0.2)
        self.desk.xdotool("mousemove", *map(str, self.row(submenu, len(SCREEN_SHOW),
                                                          SCREEN_SHOW.index(sub))))
        time.sleep(0.2)
        self.desk.xdotool("click", "1")
        return bool(wait_until(lambda: not self.menus(), 10))

    def tip(self) -> str:
        """The tray icon's tip, as Wine's notification area shows it under the pointer."""
        lines: list[str] = []
        for attempt in range(4):
            # Onto the icon, where the pointer rests until the tip shows.
            self.desk.xdotool("mousemove", str(self.icon[0] - 3 + attempt), str(self.icon[1]))
            time.sleep(0.3)
            self.desk.xdotool("mousemove", *map(str, self.icon))
            time.sleep(1.2)
            status, lines = self.desk.probe("tips")
            if status == 0:
                break
        self.desk.xdotool("mousemove", "500", "20")  # away, so that the tip goes
        time.sleep(0.3)
        return unquote(lines[0].split(" ", 1)[1]) if lines else ""

    def wallpaper(self) -> tuple[str, str]:
        """The profile's wallpaper setting and the wallpaper the system reports."""
        _, lines = self.desk.probe("wallpaper")
        values = dict(line.split(" ", 1) for line in lines)
        return unquote(values.get("registry", "")), unquote(values.get("system", ""))

    def dialog(self, press: str | None = None) -> dict[str, str]:
        """The first visible box: its title and its text; presses the button captioned PRESS."""
        status, lines = self.desk.probe("dialog", *([press] if press else []))
        if status != 0 or not lines:
            return {}
        line = lines[0]
        found = fields(line)
        found["line"] = line
        return found

    def ended(self, timeout: float = 15) -> bool:
        return bool(wait_until(lambda: not self.form(), timeout, 0.5))


def unquote(text: str) -> str:
    """A text as the probe quotes it."""
    return re.sub(r"\\(.)", lambda m: {"r": "\r", "n": "\n"}.get(m.group(1), m.group(1)),
                  text.strip()[1:-1])


def bmp_mtime(folder: str) -> int:
    try:
        return os.stat(os.path.join(folder, "Scenara.bmp")).st_mtime_ns
    except OSError:
        return 0


def size_of(path: str) -> tuple[int, int]:
    out = subprocess.run(["identify", "-format", "%w %h\n", path], check=True,
                         capture_output=True, text=True).stdout.split()
    return int(out[0]), int(out[1])


def differing(a: str, b: str, fuzz: str) -> float:
    """The share of the pixels of two pictures of one size that differ by more than `fuzz`."""
    out = subprocess.run(["compare", "-metric", "AE", "-fuzz", fuzz, a, b, "null:"],
                         capture_output=True, text=True)
    w, h = size_of(a)
    try:
        return float(out.stderr.split()[0]) / (w * h)
    except (ValueError, IndexError):
        return 1.0


def desktop_shows(session: Session, bitmap: str, picture: str | None = None) -> str:
    """Checks that Wine's desktop shows `bitmap` (centred: Wine's default layout), and, when given,
    the picture it was made from; returns what differed, or the empty text. A bitmap larger than
    the desktop (a metafile drawn to cover the screen) Wine puts at the top-left corner instead."""
    w, h = size_of(bitmap)
    size = session.desk.size
    x = (size[0] - w) // 2 if w <= size[0] else 0
    y = (size[1] - h) // 2 if h <= size[1] else 0
    shot = session.shot()
    cut = shot + ".cut.png"
    session.desk.screenshot(shot)
    x0, y0 = max(0, x), max(0, y)
    w0, h0 = min(w, size[0] - 20 - x0), min(h, size[1] - 20 - y0)
    subprocess.run(["convert", shot, "-crop", f"{w0}x{h0}+{x0}+{y0}", "+repage", cut], check=True)
    ref = shot + ".ref.png"
    subprocess.run(["convert", bitmap, "-crop", f"{w0}x{h0}+{x0 - x}+{y0 - y}", "+repage", ref],
                   check=True)
    share = differing(cut, ref, "3%")
    if share > 0.01:
        return f"{share:.1%} of the desktop's pixels differ from {os.path.basename(bitmap)}"
    if picture:
        subprocess.run(["convert", picture + "[0]", "-background", "black", "-flatten", "-crop",
                        f"{w0}x{h0}+{x0 - x}+{y0 - y}", "+repage", ref], check=True)
        share = differing(cut, ref, "12%")
        if share > 0.05:
            return f"{share:.1%} of the desktop's pixels differ from {os.path.basename(picture)}"
    return ""


def check_applied(session: Session, folders: list[str], caption: str, what: str,
                  raster: set[str]) -> str:
    """Checks everything an applied picture changes; returns its folder."""
    f = session.failures
    # A name that more folders hold (Scenara.bmp itself, drawn as a picture) is the one of the
    # folder written last.
    holders = [d for d in folders if caption and os.path.isfile(os.path.join(d, caption))]
    folder = max(holders, key=bmp_mtime) if holders else ""
    if not f.check(bool(folder), f"{what}: the caption names a picture of the folders: "
                   f"{caption!r}"):
        return ""
    picture = os.path.join(folder, caption)
    bitmap = os.path.join(folder, "Scenara.bmp")
    f.check(os.path.isfile(bitmap) and max(bmp_mtime(d) for d in folders) == bmp_mtime(folder),
            f"{what}: Scenara.bmp written beside {caption}, the newest of the folders'")
    registry, system = session.wallpaper()
    f.check(registry == wine_path(bitmap) and system == wine_path(bitmap),
            f"{what}: HKCU\\Control Panel\\Desktop\\Wallpaper names it: {registry!r}, "
            f"the system's: {system!r}")
    tip = session.tip()
    f.check(tip == wine_path(picture)[:63], f"{what}: the tip names the picture: {tip!r}")
    if caption != "Scenara.bmp" and caption in raster:
        f.check(size_of(bitmap) == size_of(picture),
                f"{what}: the bitmap has the picture's size {size_of(picture)}")
    differs = desktop_shows(session, bitmap, picture if caption in raster else None)
    f.check(not differs, f"{what}: Wine's desktop shows it {differs}")
    return folder


def group_tray(args: argparse.Namespace, session: Session) -> None:
    f, desk = session.failures, session.desk
    pictures = os.path.join(session.tmp, "Bilder")
    os.makedirs(pictures)
    shutil.copy(os.path.join(args.testdata, "jpeg/testorig.jpg"), pictures)
    session.settings([("WallpaperLocation", "NoOfPaths", "1"),
                      ("WallpaperLocation", "Path 1", wine_path(pictures)),
                      ("WallpaperLocation", "Path", wine_path(pictures))])
    form = session.start()
    if not f.check(bool(form) and session.icon is not None,
                   f"the program starts with its icon in the notification area: {session.icon}"):
        return
    f.check(form["visible"] == "0", "the window exists, hidden")
    # The icon's pixels: the brick wall, grey bricks on black mortar lines, at the tray's size.
    shot = session.shot()
    desk.screenshot(shot)
    cx, cy = session.icon
    cut = min(24, desk.size[0] - (cx - 12))  # the notification area ends at the screen's
    out = subprocess.run(["convert", shot, "-crop", f"{cut}x20+{cx - 12}+{cy - 10}", "-depth",
                          "8", "rgb:-"], check=True, capture_output=True).stdout
    pixels = [tuple(out[i:i + 3]) for i in range(0, len(out), 3)]
    # Its outline: the black of its top edge, its mortar lines and its sides.
    inside = [(i % cut, i // cut) for i, p in enumerate(pixels) if p == (0, 0, 0)]
    xs, ys = [p[0] for p in inside], [p[1] for p in inside]
    box = [pixels[y * cut + x] for y in range(min(ys), max(ys) + 1)
           for x in range(min(xs), max(xs) + 1)] if inside else []
    width = max(xs) - min(xs) + 1 if inside else 0
    rows = [box[i:i + width] for i in range(0, len(box), width)] if width else []
    mortar = sum(1 for r in rows if sum(p == (0, 0, 0) for p in r) >= 0.75 * width)
    brick = (bool(box) and sum(p in GREYS for p in box) >= 0.95 * len(box) and mortar >= 3 and
             sum(p == (0xC0, 0xC0, 0xC0) for p in box) >= 0.25 * len(box))
    picture = "" if brick else ":\n" + "\n".join(
        "".join("#" if p == (0, 0, 0) else "o" if p in GREYS else "x"
                for p in pixels[y * cut:(y + 1) * cut]) for y in range(20))
    f.check(brick, f"the icon shows the brick wall: {width}x{len(rows)} pixels, "
            f"{sum(p in GREYS for p in box)} of {len(box)} grey, {mortar} mortar lines{picture}")

    desk.click(*session.icon, button=1)
    form = wait_until(lambda: (lambda s: s if s.get("visible") == "1" else None)(session.form()),
                      10, 0.3) or {}
    f.check(form.get("visible") == "1" and form.get("iconic") == "0" and
            form.get("client") == "318,246,316,324",
            f"a left click shows the window, its client area at 318,246 and 316x324 pixels: "
            f"{form.get('visible')} {form.get('client')}")
    if form.get("frame"):
        # The minimise button of the frame, left of the (disabled) maximise and the close
        # button, with Wine's default metrics.
        x, y, w, _ = map(int, form["frame"].split(","))
        desk.click(x + w - 48, y + 13)
    f.check(bool(wait_until(lambda: session.form().get("visible") == "0", 10)),
            "the frame's minimise button hides the window again")
    f.check(session.tip() == wine_path(os.path.join(pictures, "testorig.jpg")),
            "and the icon stays, its tip naming the picture")

    rect = session.popup()
    f.check(rect is not None and rect[0] - 1 <= cx <= rect[0] + rect[2] + 1 and
            abs(rect[1] + rect[3] - cy) <= 12,
            f"a right click pops up the menu at the pointer: {rect}")
    if rect:
        desk.xdotool("mousemove", *map(str, session.row(rect, len(MENU),
                                                        MENU.index("Screen Show"))))
        both = wait_until(lambda: (lambda m: m if len(m) == 2 else None)(session.menus()), 10)
        if f.check(bool(both), f"Screen Show opens its submenu: {both}"):
            main, sub = max(both, key=lambda r: r[3]), min(both, key=lambda r: r[3])
            f.check(abs((main[3] - 6) / (sub[3] - 6) - len(MENU) / len(SCREEN_SHOW)) < 0.1,
                    f"the menu has {len(MENU)} rows and the submenu {len(SCREEN_SHOW)}: "
                    f"heights {main[3]} and {sub[3]}")
        desk.xdotool("mousemove", "500", "20")
        desk.click(500, 20)
        f.check(bool(wait_until(lambda: not session.menus(), 10)),
                "a click elsewhere dismisses the menu")
    caption = session.form().get("caption")
    f.check(session.choose("&About"), "About is the sixth entry")
    box = wait_until(session.dialog, 10) or {}
    f.check(box.get("title") == "About Scenara" and "Button:\"OK\"" in box.get("line", ""),
            f"About shows its box with OK: {box.get('line')}")
    session.dialog("OK")
    f.check(bool(wait_until(lambda: not session.dialog(), 10)), "OK closes it")
    f.check(session.choose("&Restore"), "Restore is the first entry")
    f.check(bool(wait_until(lambda: session.form().get("visible") == "1", 10)),
            "Restore shows the window")
    f.check(session.form().get("caption") == caption, "and neither changed the wallpaper")
    f.check(session.choose("&Exit"), "Exit is the last entry")
    f.check(session.ended(), "Exit ends the program")
    f.check(bool(wait_until(lambda: tray_icon(desk, session.shot()) is None, 10)),
            "and removes its icon")


def group_change(args: argparse.Namespace, session: Session) -> None:
    f = session.failures
    contents = {
        "Fotos": ["jpeg/testorig.jpg", "jpeg/flower2.jpg"],
        "Raster": ["gif/gifgrid.gif", "bmp/g/pal8.bmp"],
        "Vektor": ["ico/hopper.ico", "wmf/2doorvan.wmf", "emf/test-003.emf"],
    }
    raster = {"testorig.jpg", "flower2.jpg", "gifgrid.gif", "pal8.bmp"}
    folders = []
    for name, files in contents.items():
        folder = os.path.join(session.tmp, name)
        os.makedirs(folder)
        for p in files:
            shutil.copy(os.path.join(args.testdata, p), folder)
        folders.append(folder)
    session.settings([("WallpaperLocation", "NoOfPaths", str(len(folders)))] +
                     [("WallpaperLocation", f"Path {i}", wine_path(d))
                      for i, d in enumerate(folders, 1)] +
                     [("WallpaperLocation", "Path", wine_path(folders[0]))])
    form = session.start()
    if not f.check(bool(form) and session.icon is not None, "the program starts"):
        return
    seen = {check_applied(session, folders, form["caption"], "the start-up change", raster)}
    kinds = {os.path.splitext(form["caption"])[1]}
    # Change from the menu until each folder has given a picture; each has a third of the
    # files, so 25 changes miss one with a chance of about 1 in 10000.
    for n in range(25):
        if len(seen) == len(folders) or f.messages:
            break
        before = max(bmp_mtime(d) for d in folders)
        f.check(session.choose("&Change"), f"change {n + 1}: Change is the second entry")
        f.check(bool(wait_until(lambda: max(bmp_mtime(d) for d in folders) > before, 10)),
                f"change {n + 1}: a bitmap is written")
        # The bitmap comes first; the wallpaper call and the caption follow it.
        def settled() -> str | None:
            newest = max(folders, key=bmp_mtime)
            caption = session.form().get("caption", "")
            bitmap = wine_path(os.path.join(newest, "Scenara.bmp"))
            return caption if (os.path.isfile(os.path.join(newest, caption)) and
                               session.wallpaper()[0] == bitmap) else None
        caption = wait_until(settled, 10, 0.3) or session.form().get("caption", "")
        seen.add(check_applied(session, folders, caption, f"change {n + 1}", raster))
        kinds.add(os.path.splitext(caption)[1])
    f.check(len(seen - {""}) == len(folders), f"the changes drew from every folder: {kinds}")
    if args.screenshots:
        # The desktop with the wallpaper, and the tip naming its picture.
        session.desk.xdotool("mousemove", *map(str, session.icon))
        time.sleep(1.5)
        session.desk.screenshot(os.path.join(args.screenshots, "windows-wallpaper.png"))
        session.desk.xdotool("mousemove", "500", "20")

    # The selective change: the file list shows the folder of the picture applied last; a click
    # on another name applies that one.
    session.desk.click(*session.icon, button=1)
    form, controls = wait_until(lambda: (lambda s: s if s[0].get("visible") == "1" else None)(
        form_state(session.desk)), 10, 0.3) or ({}, {})
    if not f.check(bool(form), "a left click shows the window"):
        return
    origin = tuple(map(int, form["client"].split(",")[:2]))
    session.desk.click(origin[0] + 160 + 52, origin[1] + 8 + 20)
    files = wait_until(lambda: (lambda c: c if c.get("visible") == "1" else None)(
        form_state(session.desk)[1].get(119, {})), 10) or {}
    _, lines = session.desk.probe("windows")
    names = re.findall(r'"([^"]*)"', next((l for l in lines if "id=119 " in l), ""))[2:]
    target = next((n for n in names if n != form["caption"] and n != "Scenara.bmp"), "")
    if f.check(bool(files) and bool(target), f"the file list shows other pictures: {names}"):
        rect = tuple(map(int, files["rect"].split(",")))
        row = names.index(target)
        session.desk.click(origin[0] + rect[0] + 40, origin[1] + rect[1] + 2 + row * 13 + 6)
        f.check(bool(wait_until(lambda: session.form().get("caption") == target, 10)),
                f"a click on {target} applies it")
        session.desk.probe("send", "0x0112", "0xF020", "0")  # minimised, the desktop is clear
        wait_until(lambda: session.form().get("visible") == "0", 10)
        time.sleep(0.5)
        check_applied(session, folders, target, "the selective change", raster)


def group_schedule(args: argparse.Namespace, session: Session) -> None:
    f = session.failures
    pictures = os.path.join(session.tmp, "Bilder")
    os.makedirs(pictures)
    for p in ["jpeg/testorig.jpg", "gif/gifgrid.gif"]:
        shutil.copy(os.path.join(args.testdata, p), pictures)
    rows = [("WallpaperLocation", "NoOfPaths", "1"),
            ("WallpaperLocation", "Path 1", wine_path(pictures)),
            ("WallpaperLocation", "Path", wine_path(pictures)), ("Period", "Minutes", "1")]
    session.settings(rows)
    if not f.check(bool(session.start()) and session.icon is not None, "the program starts"):
        return

    def changes(seconds: float) -> list[float]:
        """The moments the bitmap is rewritten within `seconds`."""
        seen, last = [], bmp_mtime(pictures)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            now = bmp_mtime(pictures)
            if now != last:
                seen.append(time.monotonic())
                last = now
            time.sleep(0.05)
        return seen

    f.check(not changes(3), "with the period 1 and no screen show nothing changes within seconds")
    f.check(session.choose("Screen Show", "&Start"), "Screen Show, Start")
    moments = changes(11)
    gaps = [round(b - a, 2) for a, b in zip(moments, moments[1:])]
    # Every two seconds: a change a second would show gaps near 1, one every three near 3. A
    # tick that comes late under load only makes a gap longer, so the test bounds the shortest
    # and the typical one.
    f.check(len(moments) >= 3 and min(gaps) >= 1.5 and sorted(gaps)[len(gaps) // 2] <= 2.6,
            f"screen show changes the wallpaper every two seconds: gaps {gaps}")
    f.check(session.choose("Screen Show", "Sto&p"), "Screen Show, Stop")
    time.sleep(0.3)
    f.check(not changes(5), "Stop ends the changes")
    f.check(session.choose("&Exit"), "Exit")
    f.check(session.ended(), "the program ends")

    # Once mode: the start-up change, then the end at the first tick of the minute timer.
    session.settings(rows + [("Once", "Once", "1")])
    started = time.monotonic()
    before = bmp_mtime(pictures)
    if not f.check(bool(session.start()), "the program starts in once mode"):
        return
    f.check(bmp_mtime(pictures) != before, "once mode changes the wallpaper at start-up")
    once = bmp_mtime(pictures)
    time.sleep(max(0.0, 40 - (time.monotonic() - started)))
    f.check(bool(session.form()), "and runs on before the first minute tick")
    f.check(session.ended(60), "it ends at the first minute tick")
    f.check(bmp_mtime(pictures) == once, "having changed the wallpaper once")
    f.check(bool(wait_until(lambda: tray_icon(session.desk, session.shot()) is None, 10)),
            "its icon is gone")


def group_files(args: argparse.Namespace, session: Session) -> None:
    f = session.failures
    # Letters outside every ANSI code page that one system uses at once, and blanks.
    folder = os.path.join(session.tmp, "Картинки 图片")
    os.makedirs(folder)
    picture = os.path.join(folder, "Урлауб am Meer.jpg")
    shutil.copy(os.path.join(args.testdata, "jpeg/testorig.jpg"), picture)
    editor_dir = os.path.join(session.tmp, "Grafik Редактор")
    os.makedirs(editor_dir)
    editor = os.path.join(editor_dir, "recorder.exe")
    shutil.copy(args.recorder, editor)
    record = os.path.join(session.tmp, "edit.txt")
    session.settings([("WallpaperLocation", "NoOfPaths", "1"),
                      ("WallpaperLocation", "Path 1", wine_path(folder)),
                      ("WallpaperLocation", "Path", wine_path(folder)),
                      ("Edit", "Editor", f'"{wine_path(editor)}" --to={wine_path(record)}')])
    form = session.start()
    if not f.check(bool(form) and session.icon is not None, "the program starts"):
        return
    f.check(form.get("caption") == os.path.basename(picture),
            f"the caption names the picture in its own letters: {form.get('caption')!r}")
    check_applied(session, [folder], os.path.basename(picture), "the start-up change",
                  {os.path.basename(picture)})

    f.check(session.choose("E&dit"), "Edit is the third entry")
    f.check(bool(wait_until(lambda: os.path.exists(record), 15)), "it starts the editor")
    if os.path.exists(record):
        with open(record, encoding="utf-8") as r:
            lines = r.read().splitlines()
        f.check(lines[0].endswith(f' "{wine_path(picture)}"') and
                lines[-1] == wine_path(picture),
                f"with the picture's path, whole, in double quotes: {lines}")

    expected = (f"Are you sure you want to delete {wine_path(picture)} ?  This delete function "
                "does NOT use the recycle bin.")
    # Enter answers with the default button, No.
    for answer, kept in (("Return", True), ("&No", True), ("&Yes", False)):
        f.check(session.choose("&Delete"), "Delete is the fourth entry")
        box = wait_until(session.dialog, 10) or {}
        line = box.get("line", "")
        texts = [unquote(t) for t in re.findall(r'(?:Static|Button):("(?:[^"\\]|\\.)*")', line)]
        f.check(box.get("title") == "Delete File" and expected in texts and
                "&Yes" in texts and "&No" in texts,
                f"Delete asks, naming the picture: {texts}")
        if answer == "Return":
            session.desk.xdotool("key", "Return")
        else:
            session.dialog(answer)
        f.check(bool(wait_until(lambda: not session.dialog(), 10)), f"{answer} closes the box")
        time.sleep(0.5)
        f.check(os.path.exists(picture) == kept,
                f"answered {answer}, the picture is {'kept' if kept else 'deleted'}")
    f.check(os.path.exists(os.path.join(folder, "Scenara.bmp")), "the bitmap stays")
    f.check(session.choose("&Exit") and session.ended(), "Exit ends the program")


def twips_to_px(twips: int, dpi: int) -> int:
    """Twips in pixels at `dpi`, halves rounded up, as the front-end lays the window out."""
    return int(twips * dpi / 1440 + 0.5)


def colour(face: str) -> tuple[int, int, int]:
    """A COLORREF as the probe prints it (0x00BBGGRR), as red, green and blue."""
    value = int(face, 16)
    return value & 0xFF, value >> 8 & 0xFF, value >> 16 & 0xFF


def foreign_pixels(shot: str, form: dict[str, str], controls: dict[int, dict[str, str]],
                   dpi: int) -> list[tuple[int, int]]:
    """The points of the form's own background, on a grid of about two twips' worth of 40, whose
    colour in `shot` is not the window's background colour."""
    ox, oy, cw, ch = map(int, form["client"].split(","))
    face = colour(form["face"])
    rects = [tuple(map(int, c["rect"].split(","))) for c in controls.values()
             if c.get("visible") == "1"]
    out = subprocess.run(["convert", shot, "-crop", f"{cw}x{ch}+{ox}+{oy}", "+repage", "-depth",
                          "8", "rgb:-"], check=True, capture_output=True).stdout
    step = max(2, dpi // 32)
    found = []
    for y in range(0, ch, step):
        for x in range(0, cw, step):
            if any(rx - 1 <= x <= rx + rw and ry - 1 <= y <= ry + rh for rx, ry, rw, rh in rects):
                continue
            i = (y * cw + x) * 3
            if tuple(out[i:i + 3]) != face:
                found.append((x, y))
    return found


def close_boxes(session: Session) -> None:
    """Answers the boxes that come up one after another, Cancel where there is one, else OK."""
    for _ in range(6):
        box = wait_until(session.dialog, 3) or {}
        if not box:
            return
        session.dialog("Cancel" if 'Button:"Cancel"' in box.get("line", "") else "OK")
        time.sleep(0.5)


def group_window(args: argparse.Namespace, session: Session) -> None:
    """The window at the prefix's scaling: its size, the picture gone after a change, the mouse
    over every column opening nothing, the icon back after the notification area was made anew,
    and the input box's buttons."""
    f, desk = session.failures, session.desk
    dpi = args.dpi or 96
    pictures = session.one_folder("Bilder", ["jpeg/testorig.jpg", "jpeg/flower2.jpg"])
    if not f.check(bool(session.start()) and session.icon is not None, "the program starts"):
        return

    def shown() -> tuple[dict[str, str], dict[int, dict[str, str]]]:
        return wait_until(lambda: (lambda s: s if s[0].get("visible") == "1" else None)(
            form_state(desk)), 10, 0.3) or ({}, {})

    desk.click(*session.icon, button=1)
    form, controls = shown()
    if not f.check(bool(form), "a left click on the icon shows the window"):
        return
    ox, oy, cw, ch = map(int, form["client"].split(","))
    f.check(form.get("dpi") == str(dpi) and
            (cw, ch) == (twips_to_px(4740, dpi), twips_to_px(4860, dpi)),
            f"at {dpi} dpi the client area is 4740 x 4860 twips: {cw}x{ch} at {form.get('dpi')}")
    fx, fy, fw, fh = map(int, form["frame"].split(","))
    if args.screenshots:
        time.sleep(0.5)
        crop(desk, os.path.join(args.screenshots, f"window-{dpi}dpi.png"), (fx, fy, fw, fh))

    # A change while the window is open: the picture is shown only while it is converted.
    before = bmp_mtime(pictures)
    f.check(session.choose("&Change"), "Change from the menu")
    f.check(bool(wait_until(lambda: bmp_mtime(pictures) != before, 10)), "a bitmap is written")
    time.sleep(1)
    form, controls = shown()
    shot = session.shot()
    desk.screenshot(shot)
    foreign = foreign_pixels(shot, form, controls, dpi) if form else [(0, 0)]
    f.check(not foreign, f"after the change the window shows its own background, no picture: "
            f"{len(foreign)} points differ, first {foreign[:5]}")
    if args.screenshots:
        crop(desk, os.path.join(args.screenshots, f"window-after-change-{dpi}dpi.png"),
             (fx, fy, fw, fh))

    # The pointer over every column of the window, along the form's own background above the
    # buttons, across the slider's labels and between the folder list and the web address.
    for twips in (40, 1300, 4420):
        y = oy + twips_to_px(twips, dpi)
        for start in range(0, cw, 80):
            moves = []
            for x in range(start, min(cw, start + 80)):
                moves += ["mousemove", str(ox + x), str(y), "sleep", "0.004"]
            desk.xdotool(*moves)
        time.sleep(0.5)
        f.check(not session.menus() and not session.dialog(),
                f"moving the pointer over every column at {twips} twips opens nothing")
    state = session.form()
    f.check(state.get("visible") == "1" and state.get("iconic") == "0",
            "and leaves the window as it was")
    desk.xdotool("mousemove", "500", "20")

    # The notification area loses the icon, as when Explorer restarts; its broadcast brings it
    # back, with the tip it had, and it works.
    tip = session.tip()
    desk.probe("send", "0x0112", "0xF020", "0")  # minimised: hidden
    wait_until(lambda: session.form().get("visible") == "0", 10)
    f.check(desk.probe("untray")[0] == 0 and
            bool(wait_until(lambda: tray_icon(desk, session.shot()) is None, 10)),
            "the shell side removes the icon")
    desk.probe("broadcast", "TaskbarCreated")
    session.icon = wait_until(lambda: tray_icon(desk, session.shot()), 10)
    if f.check(session.icon is not None, "TaskbarCreated brings the icon back"):
        f.check(session.tip() == tip, f"with its tip: {tip!r}")
        desk.click(*session.icon, button=1)
        f.check(bool(shown()[0]), "and a left click on it shows the window")

    # The input box of Edit, with no editor set: its two buttons carry their captions.
    f.check(session.choose("E&dit"), "Edit")
    box = wait_until(session.dialog, 10) or {}
    line = box.get("line", "")
    f.check(box.get("title") == "Graphics Editor" and 'Button:"OK"' in line and
            'Button:"Cancel"' in line, f"the input box has OK and Cancel: {line}")
    if args.screenshots and box.get("rect"):
        time.sleep(0.5)
        crop(desk, os.path.join(args.screenshots, f"inputbox-{dpi}dpi.png"),
             tuple(map(int, box["rect"].split(","))))
    close_boxes(session)
    f.check(session.choose("&Exit") and session.ended(), "Exit ends the program")


@contextlib.contextmanager
def unwritable(folder: str):
    """`folder` refusing new files while in use: immutable for the superuser, whom permissions
    do not stop, else without write permission."""
    root = os.geteuid() == 0
    if root:
        subprocess.run(["chattr", "+i", folder], check=True)
    else:
        os.chmod(folder, 0o555)
    try:
        yield
    finally:
        if root:
            subprocess.run(["chattr", "-i", folder], check=True)
        else:
            os.chmod(folder, 0o755)


def group_standin(args: argparse.Namespace, session: Session) -> None:
    """Pictures in a folder that cannot be written: the bitmap goes to %LOCALAPPDATA%\\Scenara,
    one file for the folder, replaced at each change, and becomes the wallpaper."""
    f = session.failures
    locked = session.one_folder("Gesperrt", ["jpeg/testorig.jpg", "gif/gifgrid.gif"])
    with unwritable(locked):
        try:
            open(os.path.join(locked, "test"), "w").close()
            f.check(False, "the folder refuses new files")
            return
        except OSError:
            pass
        form = session.start()
        if not f.check(bool(form) and session.icon is not None, "the program starts"):
            return
        registry, system = session.wallpaper()
        f.check(bool(re.fullmatch(r"C:\\users\\[^\\]+\\AppData\\Local\\Scenara\\"
                                  r"Gesperrt-[0-9a-f]{16}\.bmp", registry, re.I)) and
                system == registry,
                f"the wallpaper is a bitmap in %LOCALAPPDATA%\\Scenara: {registry!r}")
        bitmap = os.path.join(os.environ["WINEPREFIX"], "drive_c",
                              *registry[3:].split("\\"))
        cache = os.path.dirname(bitmap)
        f.check(os.path.isfile(bitmap) and not os.path.exists(os.path.join(locked, "Scenara.bmp")),
                "it is there, and nothing in the folder")
        picture = os.path.join(locked, form["caption"])
        differs = desktop_shows(session, bitmap, picture if os.path.isfile(picture) else None)
        f.check(not differs, f"Wine's desktop shows it {differs}")
        f.check(session.tip() == wine_path(picture), "the tip names the picture")
        for n in range(3):
            before = os.stat(bitmap).st_mtime_ns if os.path.exists(bitmap) else 0
            f.check(session.choose("&Change"), f"change {n + 1}")
            f.check(bool(wait_until(lambda: os.path.exists(bitmap) and
                                    os.stat(bitmap).st_mtime_ns != before, 10)),
                    f"change {n + 1} replaces the same bitmap")
        f.check(os.listdir(cache) == [os.path.basename(bitmap)],
                f"one file for the folder: {os.listdir(cache)}")
        f.check(session.wallpaper()[0] == registry, "which stays the wallpaper")
        f.check(session.choose("&Exit") and session.ended(), "Exit ends the program")


GROUPS = {"tray": group_tray, "change": group_change, "schedule": group_schedule,
          "files": group_files, "window": group_window, "standin": group_standin}


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--testdata", required=True)
    parser.add_argument("--group", required=True, choices=GROUPS)
    parser.add_argument("--screenshots")
    parser.add_argument("--dpi", type=int, help="the display's scaling (Wine's LogPixels)")
    args = parser.parse_args()
    failures = Failures()
    size = winedesk.scaled_size(args.dpi) if args.dpi else winedesk.SIZE
    with tempfile.TemporaryDirectory(prefix="scenara-e2e-") as tmp, \
            winedesk.FreshPrefix(args.wine_run, tmp, args.dpi), \
            winedesk.Desktop(args.wine_run, tmp, args.probe, size) as desk:
        GROUPS[args.group](args, Session(args, desk, tmp, failures))
    for message in failures.messages:
        print("failed:", message)
    return 1 if failures.messages else 0


if __name__ == "__main__":
    sys.exit(main())
