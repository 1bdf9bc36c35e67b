#!/usr/bin/env python3
"""Start-up and idle cost of the built program, in a tray under Xvfb with openbox and trayer,
against a bare Qt 6 tray program (bench/bare_tray.cpp: a QApplication, a hidden QWidget and a
QSystemTrayIcon with a one-entry QMenu), side by side in one run.

Prints, never asserts (medians of --runs fresh starts each):
  - time from starting the process to its tray icon being mapped in trayer's panel, ours and the
    bare program's, and their ratio (the goal: at most 1.15), with the median of each round's own
    ratio beside it (the two starts of a round see the same machine; a shared machine swings
    between a fast and a slow state, and with few runs the two medians may fall in different
    states: take 15 runs or more there); with --watch (bench/tray_watch.cpp,
    found beside --bare by default) the moment is the X server's notice of the map, else the
    first look at the window tree that finds the icon shown,
  - resident memory (VmRSS) once idle after start with no folder list (nothing applied), ours
    and the bare program's, and their ratio (the goal: at most 1.15),
  - resident memory once idle after the start-up change applied a 1920 x 1080 JPEG, and what the
    change left over the start with nothing applied (the goal: at most 1 MB),
  - the peak resident memory (VmHWM) of the start-up change of a 6000 x 4000 JPEG,
  - resident memory once idle after the tray menu was opened once (a right click on the icon,
    Escape), ours and the bare program's the same way, and their ratio,
  - resident memory once idle after that and --changes more changes of a 1920 x 1080 JPEG, each
    chosen as the menu's Change (the goal: at most 1.15 of the bare program after its menu),
  - CPU time (user + system) used over --idle seconds of doing nothing.

    python3 bench/startup.py [--program build/bin/scenara] [--bare build/bin/bare_tray]
                             [--watch build/bin/tray_watch] [--testdata tests/data] [--runs 7]
                             [--idle 60] [--work DIR] [--cpus 0-3]
                             [--compare OTHER_BUILD_OF_SCENARA]

With --cpus, the whole run (the X server, the window manager, the tray and the programs) is
pinned to those CPUs, the same for every program.

The pictures are made once from a test photo (kept in --work). Without --bare or --testdata the
rows that need them are left out. With --compare, another build of the program (an earlier
commit's, say) takes its turns too, and its resident memory is printed beside ours.
"""

from __future__ import annotations

import argparse
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402


def convert() -> str:
    return "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


def make_jpeg(work: str, testdata: str, name: str, size: str) -> str:
    """A JPEG of `size` (WxH) from the test photo, given some grain; made once."""
    path = os.path.join(work, name)
    if not os.path.exists(path):
        print(f"making {name} ...", flush=True)
        subprocess.run([convert(), os.path.join(testdata, "jpeg", "flower2.jpg"), "-resize", f"{size}!",
                        "-seed", "7", "-attenuate", "0.25", "+noise", "Gaussian", "-quality", "90",
                        "-sampling-factor", "4:2:0", path + ".tmp.jpg"], check=True)
        os.replace(path + ".tmp.jpg", path)
    return path


def status_kib(pid: int, field: str) -> int:
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def list_alone(s: harness.Session, picture: str) -> None:
    """Puts `picture` alone in a folder, and that folder alone in the stored folder list."""
    folder = os.path.join(s.home, "Wallpapers")
    os.makedirs(folder)
    shutil.copy(picture, folder)
    harness.seed_settings(s.config_home, harness.folder_list_rows([folder]))


def settle(s: harness.Session, quiet: float = 0.3, timeout: float = 10) -> None:
    """Waits until the session's X server, window manager and tray have used no CPU time for
    `quiet` seconds: a start timed while they still settle would be timed with their work."""
    def used() -> int:
        total = 0
        for pid in s.pids():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])
            except OSError:
                pass
        return total
    deadline = time.monotonic() + timeout
    last, since = used(), time.monotonic()
    while time.monotonic() - since < quiet and time.monotonic() < deadline:
        time.sleep(0.02)
        now = used()
        if now != last:
            last, since = now, time.monotonic()


class TrayWatch:
    """bench/tray_watch.cpp on a session's tray panel: the moment (time.monotonic()'s clock) at
    which a program's icon was mapped in the panel, from the X server's notice."""

    def __init__(self, s: harness.Session, watch: str):
        panel = s.tray_panel()
        if panel is None:
            raise RuntimeError("no tray panel to watch")
        self.proc = subprocess.Popen([watch, str(panel.id)], env=s.env(), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("tray_watch did not start")

    def mapped(self, pid: int, timeout: float = 30) -> float:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not select.select([self.proc.stdout], [], [], 0.5)[0]:
                continue
            line = self.proc.stdout.readline()
            if not line:
                break
            got, at = line.split()
            if int(got) == pid:
                return float(at)
        raise AssertionError(f"no tray icon of {pid} within {timeout:g} s")

    def close(self) -> None:
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


def start(program: str, picture: str | None = None, watch: str | None = None) -> dict[str, float]:
    """One fresh start (with `picture` alone in the folder list, which the start-up change then
    applies): seconds until the icon is shown in the tray, and VmRSS and VmHWM (KiB) once idle."""
    with harness.Session() as s:
        if picture:
            list_alone(s, picture)
        before = s.root_prop("_XROOTPMAP_ID")
        watcher = TrayWatch(s, watch) if watch else None
        settle(s)
        app = s.launch(program)
        if watcher:
            elapsed = watcher.mapped(app.pid) - app.started
            watcher.close()
        else:
            s.wait_until(lambda: s.tray_icon(app), 30, "the tray icon", interval=0.005)
            elapsed = time.monotonic() - app.started
        if picture:
            s.wait_until(lambda: s.root_prop("_XROOTPMAP_ID") not in (None, before), 60,
                         "the picture on the root window")
        app.wait_idle(timeout=60, quiet=0.5)
        return {"icon": elapsed, "rss": app.rss_kib(), "peak": status_kib(app.pid, "VmHWM")}


def open_menu(s: harness.Session, app: harness.App) -> None:
    """Opens the tray icon's menu with a right click and leaves it open, idle."""
    icon = s.wait_until(lambda: s.tray_icon(app), 30, "the tray icon")
    s.click(*icon.center, button=3)
    s.wait_until(lambda: s.popups(app.pid), 30, "the tray menu")
    app.wait_idle(timeout=30, quiet=0.3)


def after_menu(program: str, picture: str | None = None, changes: int = 0) -> int:
    """VmRSS (KiB) once idle after the tray menu was opened and closed once, and then `changes`
    changes chosen in it (Change, its second entry), with `picture` alone in the folder list."""
    with harness.Session() as s:
        if picture:
            list_alone(s, picture)
        app = s.launch(program)
        s.wait_until(lambda: s.tray_icon(app), 30, "the tray icon")
        app.wait_idle(timeout=60, quiet=0.5)
        open_menu(s, app)
        s.key("Escape")
        s.wait_until(lambda: not s.popups(app.pid), 30, "the tray menu to close")
        for _ in range(changes):
            before = s.root_prop("_XROOTPMAP_ID")
            open_menu(s, app)
            s.key("Down", "Down", "Return")
            s.wait_until(lambda: s.root_prop("_XROOTPMAP_ID") not in (None, before), 60, "the change")
        app.wait_idle(timeout=60, quiet=0.5)
        return app.rss_kib()


def idle_cpu(program: str, seconds: float) -> tuple[float, int]:
    """CPU seconds used over `seconds` of idling after start-up, and VmRSS (KiB) at the end."""
    with harness.Session() as s:
        app = s.launch(program)
        s.wait_until(lambda: s.tray_icon(app), 30, "the tray icon")
        app.wait_idle(timeout=30, quiet=0.5)
        before = app.cpu_seconds()
        time.sleep(seconds)
        return app.cpu_seconds() - before, app.rss_kib()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "bin", "scenara"))
    parser.add_argument("--bare", help="the bare Qt tray program (bench/bare_tray.cpp)")
    parser.add_argument("--watch", help="the tray watcher (bench/tray_watch.cpp; default: beside --bare)")
    parser.add_argument("--cpus", help="pin the whole run to these CPUs (a list as taskset takes it: 0-3,8)")
    parser.add_argument("--testdata", help="the test data folder, for the pictures of the changes")
    parser.add_argument("--runs", type=int, default=7, help="starts of each kind (default 7)")
    parser.add_argument("--idle", type=float, default=60, help="idle seconds to measure CPU over (default 60)")
    parser.add_argument("--work", help="where the pictures are kept (default: a temporary folder)")
    parser.add_argument("--compare", help="another build of the program, measured in the same turns")
    parser.add_argument("--changes", type=int, default=100,
                        help="changes chosen in the menu after it was opened once (default 100)")
    opts = parser.parse_args()
    program = os.path.abspath(opts.program)
    if not os.access(program, os.X_OK):
        sys.exit(f"no program at {program}: build it first (cmake --build --preset default)")
    watch = opts.watch or (os.path.join(os.path.dirname(opts.bare), "tray_watch") if opts.bare else None)
    watch = os.path.abspath(watch) if watch and os.access(watch, os.X_OK) else None
    if opts.cpus:
        cpus: set[int] = set()
        for part in opts.cpus.split(","):
            first, _, last = part.partition("-")
            cpus.update(range(int(first), int(last or first) + 1))
        os.sched_setaffinity(0, cpus)
    work = opts.work or tempfile.mkdtemp(prefix="scenara-startup-bench-")
    os.makedirs(work, exist_ok=True)
    pictures = {}
    if opts.testdata:
        pictures["1080p"] = make_jpeg(work, opts.testdata, "1080p.jpg", "1920x1080")
        pictures["24mp"] = make_jpeg(work, opts.testdata, "24mp.jpg", "6000x4000")

    # The kinds of start take turns, so that all of them see the same machine; the order is
    # turned round every other round.
    kinds = {"ours": (program, None)}
    if opts.bare:
        kinds["bare"] = (os.path.abspath(opts.bare), None)
    for name, path in pictures.items():
        kinds[name] = (program, path)
    other = os.path.abspath(opts.compare) if opts.compare else None
    if other:
        kinds["other"] = (other, None)
        for name, path in pictures.items():
            kinds["other " + name] = (other, path)
    runs: dict[str, list[dict[str, float]]] = {k: [] for k in kinds}
    for round_ in range(opts.runs):
        order = list(kinds.items())
        for kind, (prog, picture) in order if round_ % 2 == 0 else reversed(order):
            runs[kind].append(start(prog, picture, watch))
    # After the menu: ours and the bare program's in turns; then once with the changes.
    menu: dict[str, list[int]] = {"ours": [], "bare": []}
    for _ in range(opts.runs):
        menu["ours"].append(after_menu(program))
        if opts.bare:
            menu["bare"].append(after_menu(os.path.abspath(opts.bare)))
    changed = after_menu(program, pictures["1080p"], opts.changes) if "1080p" in pictures else None
    cpu, rss_after_idle = idle_cpu(program, opts.idle)

    def med(kind: str, key: str) -> float:
        return statistics.median(r[key] for r in runs[kind])

    mib = 1024
    pinned = f", pinned to CPUs {opts.cpus}" if opts.cpus else ""
    load = " ".join(f"{x:.1f}" for x in os.getloadavg())
    print(f"\n{program}: {opts.runs} starts of each kind, {opts.idle:g} s idle, "
          f"{os.cpu_count()} cores{pinned}; load average at the end {load}")
    print(f"{'measure':<52} {'ours':>9} {'bare Qt':>9} {'ratio':>7}  goal")
    ms = [r["icon"] * 1000 for r in runs["ours"]]
    how = "mapped, X notice" if watch else "shown, polled"
    label = f"start to tray icon {how} (ms)"
    if "bare" in runs:
        bare_ms = med("bare", "icon") * 1000
        print(f"{label:<52} {statistics.median(ms):>9.1f} {bare_ms:>9.1f} "
              f"{statistics.median(ms) / bare_ms:>7.2f}  at most 1.15")
        print(f"{'  each start, ours':<52} {' '.join(f'{x:.0f}' for x in ms)}")
        bare_each = " ".join(f"{r['icon'] * 1000:.0f}" for r in runs["bare"])
        print(f"{'  each start, bare':<52} {bare_each}")
        paired = statistics.median(o["icon"] / b["icon"] for o, b in zip(runs["ours"], runs["bare"]))
        print(f"{'  median of the rounds own ratios':<52} {'':>9} {'':>9} {paired:>7.2f}")
    else:
        print(f"{label:<52} {statistics.median(ms):>9.1f}")
    idle = med("ours", "rss")
    if "bare" in runs:
        bare = med("bare", "rss")
        print(f"{'resident memory after start, nothing applied (MB)':<52} {idle / mib:>9.1f} "
              f"{bare / mib:>9.1f} {idle / bare:>7.2f}  at most 1.15")
    else:
        print(f"{'resident memory after start, nothing applied (MB)':<52} {idle / mib:>9.1f}")
    if "1080p" in runs:
        after = med("1080p", "rss")
        print(f"{'resident memory after a 1920 x 1080 change (MB)':<52} {after / mib:>9.1f}")
        print(f"{'  left by the change (MB)':<52} {(after - idle) / mib:>+9.1f} {'':>9} {'':>7}  at most +1")
    if "24mp" in runs:
        print(f"{'resident memory after a 6000 x 4000 change (MB)':<52} {med('24mp', 'rss') / mib:>9.1f}")
        print(f"{'peak resident memory of that change (MB)':<52} {med('24mp', 'peak') / mib:>9.1f}")
    print(f"{'resident memory after idling (MB)':<52} {rss_after_idle / mib:>9.1f}")
    ours_menu = statistics.median(menu["ours"])
    if menu["bare"]:
        bare_menu = statistics.median(menu["bare"])
        print(f"{'resident memory after the tray menu was opened (MB)':<52} {ours_menu / mib:>9.1f} "
              f"{bare_menu / mib:>9.1f} {ours_menu / bare_menu:>7.2f}")
    else:
        print(f"{'resident memory after the tray menu was opened (MB)':<52} {ours_menu / mib:>9.1f}")
    if changed is not None:
        label = f"  and then {opts.changes} changes chosen in it (MB)"
        ratio = f"{changed / statistics.median(menu['bare']):>7.2f}  at most 1.15" if menu["bare"] else ""
        print(f"{label:<52} {changed / mib:>9.1f} {'':>9} {ratio}")
    if other:
        print(f"\n{other}, in the same turns:")
        rows = [("resident memory after start, nothing applied (MB)", "other", "rss"),
                ("resident memory after a 1920 x 1080 change (MB)", "other 1080p", "rss"),
                ("resident memory after a 6000 x 4000 change (MB)", "other 24mp", "rss"),
                ("peak resident memory of that change (MB)", "other 24mp", "peak")]
        for label, kind, key in rows:
            if kind in runs:
                print(f"{label:<52} {med(kind, key) / mib:>9.1f}")
        if "bare" in runs:
            print(f"{'  idle against the bare program':<52} {med('other', 'rss') / med('bare', 'rss'):>9.2f}")
    tick_ms = 1000 / os.sysconf("SC_CLK_TCK")
    print(f"{f'CPU time over {opts.idle:g} s idle (ms)':<52} {cpu * 1000:>9.0f}"
          f"   ({100 * cpu / opts.idle:.3f} % of one core; counted in {tick_ms:g} ms ticks; goal at most 5)")
    if not opts.work:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
