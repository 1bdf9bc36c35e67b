"""The Windows installer and the portable zip, used as a user uses them, in a fresh Wine prefix.

    test_installer.py --wine-run cmake/wine-run --setup Scenara-V-setup.exe
                      --portable Scenara-V-portable.zip --program stage/scenara.exe
                      --icon scenara.ico --version V --probe probe.exe
                      --makensis makensis --nsi scenara.nsi --license LICENSE

Four rounds in one prefix, each a silent install (/S) and a silent uninstall:

  1. /S /RUNATLOGIN: the program, its licence and the uninstaller in
     %LOCALAPPDATA%\\Programs\\Scenara, the Start menu shortcut with the program's icon, the
     uninstall entry (name, version, publisher, icon) and the Run value; the program file's
     version information. The installed program is started and shows its tray icon; the
     uninstall closes it, removes every file, the shortcut, the keys and the value, and keeps the
     settings the program wrote.
  2. /S alone: no Run value; an uninstall with /REMOVESETTINGS removes the settings folder whole,
     the write-ahead log and shared memory that an unclean end leaves included, and nothing else.
  3. An upgrade: the setup of an earlier version (made here from the same script with a lower
     version) installed and its program running; this setup over it closes the program, leaves
     one uninstall entry of the new version and the settings as they were, and starts the new
     program again.
  4. /D= a folder named in Latin, Cyrillic and Chinese letters, with blanks: installed there,
     named whole in the entry, the program starts from it, and the uninstall removes it.

Before the uninstall of round 2 the uninstaller is opened as a user opens it, up to its list of
what to remove: every text of its pages fits its control. With --dpi the prefix has that display
scaling (Wine's LogPixels) and the desktop is as much larger.

The zip holds the program alone. Wine's shell writes no menu entries on the host (the Wine
runner turns its menu builder off).
"""

from __future__ import annotations

import argparse
import glob
import os
import re
import sqlite3
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winedesk  # noqa: E402
from test_end_to_end import unquote  # noqa: E402
from test_program import (Failures, crop, fields, form_state, tray_icon,  # noqa: E402
                          write_settings)
from winedesk import wait_until  # noqa: E402

UNINSTALLS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
UNINSTALL = UNINSTALLS + r"\Scenara"
EARLIER = "0.0.1"  # the version of the earlier setup that an upgrade replaces
RUN = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def wine(args: argparse.Namespace, *command: str, timeout: float = 120,
         output: bool = True) -> str:
    """Runs a Windows program without a display; returns what it printed. Without `output`
    nothing is read, so a program that leaves a process of its own behind (the uninstaller
    does) is not waited for."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    pipe = subprocess.PIPE if output else subprocess.DEVNULL
    return subprocess.run([args.wine_run, *command], env=env, stdin=subprocess.DEVNULL,
                          stdout=pipe, stderr=pipe, text=True, errors="replace",
                          timeout=timeout).stdout or ""


def values(args: argparse.Namespace, key: str) -> dict[str, str] | None:
    """The values of a registry key, or None when there is no such key."""
    out = wine(args, "reg", "query", key)
    if not re.search(r"^HKEY_", out, re.M):
        return None
    return {m.group(1): m.group(3).strip() for m in
            re.finditer(r"^\s+(\S+)\s+(REG_\w+)\s+(.*)$", out, re.M)}


def shortcut(path: str) -> dict[str, object]:
    """The target, the icon location and the icon index of a shell link (.lnk) file."""
    with open(path, "rb") as f:
        data = f.read()
    flags, = struct.unpack_from("<I", data, 20)
    icon_index, = struct.unpack_from("<i", data, 56)
    at = 76
    if flags & 0x1:  # the target's item list
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = ""
    if flags & 0x2:  # the link information: the local path of the target
        size, = struct.unpack_from("<I", data, at)
        base, = struct.unpack_from("<I", data, at + 16)
        target = data[at + base:data.index(b"\0", at + base)].decode("latin-1")
        at += size
    strings = {}
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"), (0x20, "arguments"),
                      (0x40, "icon")):
        if flags & bit:
            count, = struct.unpack_from("<H", data, at)
            wide = 2 if flags & 0x80 else 1
            raw = data[at + 2:at + 2 + count * wide]
            strings[name] = raw.decode("utf-16-le" if wide == 2 else "latin-1")
            at += 2 + count * wide
    return {"target": target, "icon": strings.get("icon", ""), "index": icon_index}


def desktop(args: argparse.Namespace, tmp: str) -> winedesk.Desktop:
    """Wine's desktop for a round, as large as the display's scaling makes it."""
    size = winedesk.scaled_size(args.dpi) if args.dpi else winedesk.SIZE
    return winedesk.Desktop(args.wine_run, tmp, args.probe, size)


def windows_to_unix(prefix: str, path: str) -> str:
    assert path[1:3] == ":\\", path
    return os.path.join(prefix, "drive_c", *path[3:].split("\\"))


def run(args: argparse.Namespace, tmp: str, prefix: str) -> list[str]:
    f = Failures()
    with zipfile.ZipFile(args.portable) as z:
        names = z.namelist()
        f.check(names == ["scenara.exe"], f"the zip holds the program alone: {names}")
        with open(args.program, "rb") as p:
            f.check(z.read(names[0]) == p.read() if names else False,
                    "the zip's program is the built one")
    # The icon file: the brick wall, 32 x 32 pixels of greys with transparent corners.
    out = subprocess.run(["convert", args.icon, "-depth", "8", "rgba:-"], check=True,
                         capture_output=True).stdout
    pixels = [tuple(out[i:i + 4]) for i in range(0, len(out), 4)]
    greys = {(0, 0, 0), (0x80, 0x80, 0x80), (0xC0, 0xC0, 0xC0), (0xFF, 0xFF, 0xFF)}
    f.check(len(pixels) == 32 * 32 and pixels[0][3] == 0 and pixels[-1][3] == 0 and
            all(p[:3] in greys for p in pixels if p[3] == 255) and
            sum(p[3] == 0 for p in pixels) < 40 and pixels[8 * 32 + 16][:3] == (0, 0, 0),
            "the icon file is the brick wall: greys, transparent corners, a mortar line")
    with open(args.icon, "rb") as i, open(args.program, "rb") as p:
        # The icon file's one image, as the program file's icon resource holds it.
        f.check(i.read()[22:] in p.read(), "the program file carries the brick-wall icon")

    for round_, install, uninstall in ((1, ["/S", "/RUNATLOGIN"], ["/S"]),
                                       (2, ["/S"], ["/S", "/REMOVESETTINGS"])):
        print(f"round {round_}: install {' '.join(install)}, uninstall {' '.join(uninstall)}")
        wine(args, winedesk.wine_path(args.setup), *install, timeout=180)
        entry = values(args, UNINSTALL) or {}
        location = entry.get("InstallLocation", "")
        folder = windows_to_unix(prefix, location) if location else ""
        f.check(location.lower().endswith(r"\appdata\local\programs\scenara"),
                f"installed per user into %LOCALAPPDATA%\\Programs\\Scenara: {location!r}")
        program = os.path.join(folder, "scenara.exe")
        installed = sorted(os.listdir(folder)) if folder and os.path.isdir(folder) else []
        f.check(installed == ["LICENSE.txt", "scenara.exe", "uninstall.exe"],
                f"the program, its licence and the uninstaller: {installed}")
        if os.path.isfile(program):
            with open(program, "rb") as a, open(args.program, "rb") as b:
                f.check(a.read() == b.read(), "the installed program is the built one")
        exe = location + "\\scenara.exe"
        want = {"DisplayName": "Scenara", "DisplayVersion": args.version,
                "Publisher": "The Scenara developers", "DisplayIcon": exe + ",0",
                "UninstallString": f'"{location}\\uninstall.exe"'}
        f.check(all(entry.get(k) == v for k, v in want.items()),
                f"the uninstall entry: {entry}")
        links = glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Roaming/Microsoft/"
                                       "Windows/Start Menu/Programs/Scenara.lnk"))
        link = shortcut(links[0]) if links else {}
        f.check(link.get("target", "").lower() == exe.lower() and
                link.get("icon", "").rstrip("\0").lower() == exe.lower() and link.get("index") == 0,
                f"the Start menu's shortcut starts the program, with its icon: {link}")
        run_value = (values(args, RUN) or {}).get("Scenara")
        f.check(run_value == (f'"{exe}"' if "/RUNATLOGIN" in install else None),
                f"the start at login {'is' if '/RUNATLOGIN' in install else 'is not'} "
                f"in the Run key: {run_value!r}")

        if round_ == 1:
            # Started from where it is installed, as the shortcut starts it; left running for the
            # uninstall to close.
            with desktop(args, tmp) as desk:
                status, lines = desk.probe("version", exe)
                info = {l.split(" ", 1)[0]: l.split(" ", 1)[1].strip('"') for l in lines}
                want = {"fixed": args.version + ".0", "FileVersion": args.version,
                        "ProductVersion": args.version, "ProductName": "Scenara",
                        "CompanyName": "The Scenara developers"}
                f.check(status == 0 and all(info.get(k) == v for k, v in want.items()) and
                        "Scenara" in info.get("FileDescription", "") and
                        "General Public License" in info.get("LegalCopyright", ""),
                        f"the program file's version information: {info}")
                desk.start(exe)
                icon = wait_until(lambda: tray_icon(desk, os.path.join(tmp, "tray.png")), 30,
                                  0.5)
                f.check(icon is not None, f"the installed program shows its tray icon: {icon}")
                f.check(bool(wait_until(lambda: glob.glob(
                    os.path.join(prefix, "drive_c/users/*/AppData/Roaming/Scenara/settings.db")),
                    10)), "and writes its settings in %APPDATA%\\Scenara")
                # Run on the program's desktop, where it finds the program's window.
                desk.start(location + "\\uninstall.exe", *uninstall)
                # The uninstaller runs on from a copy of itself: the files go a moment later.
                f.check(bool(wait_until(lambda: not os.path.exists(folder), 60, 0.5)),
                        "the uninstall removes the program's folder, the running program closed")
                f.check(bool(wait_until(lambda: tray_icon(desk, os.path.join(tmp, "t.png"))
                                        is None, 10)), "and its tray icon is gone")
        else:
            # As an unclean end leaves them: the write-ahead log and its shared memory beside the
            # database; and a folder of the user's own beside the settings folder.
            roaming = glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Roaming"))[0]
            for name in ("settings.db-wal", "settings.db-shm"):
                open(os.path.join(roaming, "Scenara", name), "wb").close()
            os.makedirs(os.path.join(roaming, "Scenara notes"), exist_ok=True)
            open(os.path.join(roaming, "Scenara notes", "settings.db"), "wb").close()
            uninstaller_texts(args, tmp, location, f)
            wine(args, location + "\\uninstall.exe", *uninstall, output=False)
            f.check(bool(wait_until(lambda: not os.path.exists(folder), 60, 0.5)),
                    "the uninstall removes the program's folder")
        # The uninstaller removes its keys after the files.
        f.check(bool(wait_until(lambda: values(args, UNINSTALL) is None, 20, 0.5)),
                "no uninstall entry is left")
        f.check("Scenara" not in (values(args, RUN) or {}), "no Run value is left")
        f.check(not glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Roaming/Microsoft/"
                                           "Windows/Start Menu/Programs/Scenara.lnk")),
                "no shortcut is left")
        settings = glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Roaming/Scenara"))
        keep = "/REMOVESETTINGS" not in uninstall
        f.check(bool(settings) == keep,
                f"the settings are {'kept' if keep else 'removed, as asked'}: {settings}")
    roaming = glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Roaming"))[0]
    f.check(os.path.isfile(os.path.join(roaming, "Scenara notes", "settings.db")),
            "and nothing else: a folder beside them stays")
    upgrade(args, tmp, prefix, f)
    non_ascii_folder(args, tmp, prefix, f)
    return f.messages


def uninstaller_texts(args: argparse.Namespace, tmp: str, location: str, f: Failures) -> None:
    """The uninstaller's pages as a user sees them, up to its list of what to remove: every text
    fits its control. It is then left without removing anything."""
    with desktop(args, tmp) as desk:
        desk.start(location + "\\uninstall.exe")

        def page(marker: str) -> list[str]:
            status, lines = desk.probe("fits")
            return lines if status == 0 and any(marker in l for l in lines) else []

        first = wait_until(lambda: page("Next"), 30) or []
        texts = first
        f.check(bool(first), f"the uninstaller shows its first page: {first}")
        desk.probe("dialog", "&Next >")
        second = wait_until(lambda: page("Remove the settings"), 15) or []
        texts += second
        f.check(bool(second), f"then its list of what to remove: {second}")
        shown = desk.probe("dialog")[1]
        if args.screenshots and second and shown:
            name = f"uninstaller-components-{args.dpi}dpi.png" if args.dpi else \
                "uninstaller-components.png"
            crop(desk, os.path.join(args.screenshots, name),
                 tuple(map(int, fields(shown[0])["rect"].split(","))))
        cut = [l for l in texts if l.startswith("text ") and "fits=1" not in l]
        f.check(not cut, f"every text of its pages fits its control: {cut}")
        desk.probe("dialog", "Cancel")
        if wait_until(lambda: any("&Yes" in l for l in desk.probe("dialog")[1]), 5):
            desk.probe("dialog", "&Yes")
        wait_until(lambda: desk.probe("dialog")[0] != 0, 10)


def entries(args: argparse.Namespace) -> list[str]:
    """The uninstall entries that name Scenara."""
    out = wine(args, "reg", "query", UNINSTALLS, "/s")
    found, key = [], ""
    for line in out.splitlines():
        if line.startswith("HKEY_"):
            key = line.strip()
        elif re.match(r"\s+DisplayName\s+REG_SZ\s+Scenara\b", line):
            found.append(key)
    return found


def upgrade(args: argparse.Namespace, tmp: str, prefix: str, f: Failures) -> None:
    print(f"round 3: version {EARLIER} installed and running, then {args.version} over it")
    earlier = os.path.join(tmp, f"Scenara-{EARLIER}-setup.exe")
    subprocess.run([args.makensis, "-V2", "-NOCD", f"-DVERSION={EARLIER}",
                    f"-DPROGRAM={args.program}", f"-DICON={args.icon}",
                    f"-DLICENSE={args.license}", f"-DOUTFILE={earlier}", args.nsi], check=True,
                   stdout=subprocess.DEVNULL)
    wine(args, winedesk.wine_path(earlier), "/S", timeout=180)
    entry = values(args, UNINSTALL) or {}
    f.check(entry.get("DisplayVersion") == EARLIER, f"the earlier version is installed: {entry}")
    location = entry.get("InstallLocation", "")
    roaming = glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Roaming"))[0]
    write_settings(roaming, [("Period", "Minutes", "37"), ("Edit", "Editor", "C:\\Grafik.exe")])
    with desktop(args, tmp) as desk:
        desk.start(location + "\\scenara.exe")
        before = wait_until(lambda: form_state(desk)[0].get("hwnd"), 30, 0.5)
        f.check(bool(before), "the earlier program runs")
        desk.start(winedesk.wine_path(args.setup), "/S")
        f.check(bool(wait_until(lambda: (values(args, UNINSTALL) or {}).get("DisplayVersion") ==
                                args.version, 120, 1)), "the new version is installed")
        after = wait_until(lambda: (lambda h: h if h and h != before else None)(
            form_state(desk)[0].get("hwnd")), 30, 0.5)
        f.check(bool(after), f"the running program was closed and started again: {before} then "
                f"{after}")
        with open(windows_to_unix(prefix, location + "\\scenara.exe"), "rb") as a, \
                open(args.program, "rb") as b:
            f.check(a.read() == b.read(), "the program file is the new one")
        f.check(len(entries(args)) == 1, f"one uninstall entry: {entries(args)}")
        with sqlite3.connect(os.path.join(roaming, "Scenara", "settings.db")) as db:
            kept = dict(((s, k), v) for s, k, v in
                        db.execute("SELECT section, key, value FROM settings"))
        db.close()
        f.check(kept.get(("Period", "Minutes")) == "37" and
                kept.get(("Edit", "Editor")) == "C:\\Grafik.exe",
                f"the settings are kept: {kept}")
        desk.probe("send", "0x0010", "0", "0")  # WM_CLOSE: the program ends
        wait_until(lambda: not form_state(desk)[0], 15, 0.5)
    wine(args, location + "\\uninstall.exe", "/S", output=False)
    f.check(bool(wait_until(lambda: values(args, UNINSTALL) is None, 60, 0.5)),
            "the upgraded install uninstalls")


def non_ascii_folder(args: argparse.Namespace, tmp: str, prefix: str, f: Failures) -> None:
    target = "C:\\Programme Ünïcødé Картинки 图片\\Scenara"
    print(f"round 4: /D={target}")
    # /D= takes the rest of the command line as it stands, blanks and all, never in quotes: cmd
    # passes it on so.
    wine(args, "cmd", "/c", f"{winedesk.wine_path(args.setup)} /S /D={target}", timeout=180)
    folder = windows_to_unix(prefix, target)
    installed = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    f.check(installed == ["LICENSE.txt", "scenara.exe", "uninstall.exe"],
            f"installed there: {installed}")
    with desktop(args, tmp) as desk:
        # Read through the probe: `reg query` prints in the console's code page.
        status, lines = wait_until(lambda: (lambda r: r if r[0] == 0 else None)(
            desk.probe("registry", UNINSTALL.split("\\", 1)[1])), 10) or (1, [])
        entry = {l.split(" ", 1)[0]: unquote(l.split(" ", 1)[1]) for l in lines}
        f.check(entry.get("InstallLocation") == target and
                entry.get("DisplayIcon") == target + "\\scenara.exe,0",
                f"the entry names the folder whole: {entry}")
        desk.start(target + "\\scenara.exe")
        f.check(wait_until(lambda: tray_icon(desk, os.path.join(tmp, "tray4.png")), 30, 0.5)
                is not None, "the program starts from it")
        desk.start(target + "\\uninstall.exe", "/S")
        f.check(bool(wait_until(lambda: not os.path.exists(folder), 60, 0.5)),
                "the uninstall closes it and removes the folder")
    f.check(bool(wait_until(lambda: values(args, UNINSTALL) is None, 20, 0.5)),
            "and the entry")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--setup", required=True)
    parser.add_argument("--portable", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--icon", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--makensis", required=True)
    parser.add_argument("--nsi", required=True)
    parser.add_argument("--license", required=True)
    parser.add_argument("--screenshots")
    parser.add_argument("--dpi", type=int, help="the display's scaling (Wine's LogPixels)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="scenara-setup-") as tmp, \
            winedesk.FreshPrefix(args.wine_run, tmp, args.dpi) as prefix:
        failed = run(args, tmp, prefix.path)
    for message in failed:
        print("failed:", message)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
