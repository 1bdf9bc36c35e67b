#!/usr/bin/env python3
"""Our root-window wallpaper against xwallpaper, feh, hsetroot and the floor, on a private
1920 x 1080 Xvfb with openbox.

Makes four pictures once (kept in the work folder) from a test photo given some grain: a 24 MP
JPEG (6000 x 4000, quality 90, 4:2:0), a 1080p JPEG (1920 x 1080, the same), a 12 MP GIF
(4240 x 2830, 256 colours) and a 6000 x 4000 24-bit bitmap. Then, for each picture, runs each
program several times, the programs taking turns run by run (their order turned each run), and
prints the medians of:

  - the wall time from its start until the root window's _XROOTPMAP_ID changes (the picture is
    on the screen then; seen by `xprop -spy`),
  - the wall time from its start until it exits,
  - the peak resident memory of its process,

and our figures as ratios of the floor's and of the fastest peer's:

    ours:       scenara_apply_picture <folder> <file>   (load; save <folder>/Scenara.bmp with its
                fsync while the picture is shown: a JPEG from its smallest DCT decode that covers
                the screen, started at the load; exit when both are done)
    floor:      wallpaper_floor <file> <folder>   (bench/wallpaper_floor.cpp: only the steps no
                program can skip, the same result: the screen and a durable Scenara.bmp)
    xwallpaper: xwallpaper --zoom <file>   (JPEG only: it reads no GIF or bitmap)
    feh:        feh --no-fehbg --bg-fill <file>
    hsetroot:   hsetroot -cover <file>

The peers write no file: their exit is their screen. After the first run of each program it
checks that the screen shows the picture scaled to fill (against ImageMagick's, as the end-to-end
test does). Every figure is printed, none is asserted. The load average is printed before and
after: the machine may be shared; for quiet figures pin the whole run to idle cores, e.g.
`taskset -c 12-14 bench/wallpaper_bench.py ...` (Xvfb and every program inherit it).

    bench/wallpaper_bench.py --apply build/bin/scenara_apply_picture --floor build/bin/wallpaper_floor
                             --testdata DIR [--runs 9] [--work DIR] [--only 24mp.jpg ...]

The peak memory comes from GNU time (its wait4 rusage of the program): a child started straight
from Python would report at least the Python process's own peak.
"""

import argparse
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Image, Session  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
MAX_MEAN_DIFFERENCE = 4.0
PICTURES = [
    # name, size, what ImageMagick is told besides the size, the file it writes
    ("24mp.jpg", "6000x4000", ["-quality", "90", "-sampling-factor", "4:2:0"], ""),
    ("1080p.jpg", "1920x1080", ["-quality", "90", "-sampling-factor", "4:2:0"], ""),
    ("12mp.gif", "4240x2830", ["-colors", "256"], ""),
    ("24mp.bmp", "6000x4000", ["-type", "TrueColor"], "BMP3:"),
]


def convert():
    return "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


def make_pictures(work, testdata):
    """Each picture alone in a folder of its own (the folder's list then holds only it)."""
    made = []
    for name, size, options, prefix in PICTURES:
        folder = os.path.join(work, "pictures", name.replace(".", "-"))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            print(f"making {name} ...", flush=True)
            temp = os.path.join(work, "making-" + name)  # its extension tells ImageMagick
            subprocess.run([convert(), os.path.join(testdata, "jpeg", "flower2.jpg"), "-resize", f"{size}!",
                            "-seed", "7", "-attenuate", "0.25", "+noise", "Gaussian"] + options + [prefix + temp],
                           check=True)
            os.replace(temp, path)
        made.append((name, size, folder, path))
    return made


class RootWatch:
    """When the root's _XROOTPMAP_ID is set, from `xprop -spy`: each line it prints is one."""

    def __init__(self, session):
        # Every property of the root, since xprop can spy on a property only once it exists.
        command = ["xprop", "-root", "-spy"]
        if shutil.which("stdbuf"):
            command = ["stdbuf", "-oL"] + command
        self.proc = subprocess.Popen(command, env=session.env(), stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        time.sleep(0.5)  # past its first listing of them all

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("_XROOTPMAP_ID"):
                self.lines.put(time.perf_counter())

    def drain(self):
        while not self.lines.empty():
            self.lines.get_nowait()

    def next_after(self, start, timeout=10.0):
        """The time of the first setting after `start`, or None."""
        deadline = time.perf_counter() + timeout
        while True:
            left = deadline - time.perf_counter()
            if left <= 0:
                return None
            try:
                t = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if t >= start:
                return t

    def close(self):
        self.proc.kill()
        self.proc.wait()


def run_once(session, watch, command, work):
    """Seconds to the root's new pixmap and to the exit, and peak resident memory (MB)."""
    report = os.path.join(work, "time.txt")
    watch.drain()
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command, env=session.env(),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    exited = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    shown = watch.next_after(start)
    with open(report) as f:
        peak_kib = int(f.read().strip().splitlines()[-1])
    return (shown - start if shown else float("nan")), exited, peak_kib / 1024


def difference(session, want):
    """The mean absolute difference per channel between the screen and `want`."""
    shot = session.screenshot()
    return sum(abs(a - b) for a, b in zip(shot.data, want.data)) / len(want.data)


PEERS = ("xwallpaper", "feh", "hsetroot")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[1])
    parser.add_argument("--apply", required=True, help="scenara_apply_picture")
    parser.add_argument("--floor", required=True, help="wallpaper_floor")
    parser.add_argument("--testdata", required=True)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--work", help="where the test pictures are kept (default: a temporary folder)")
    parser.add_argument("--only", action="append", choices=[p[0] for p in PICTURES],
                        help="this picture only (may be given more than once)")
    opts = parser.parse_args()
    for program in PEERS + ("xprop",):
        if shutil.which(program) is None:
            print(f"{program} is not installed (scripts/deps bench)", file=sys.stderr)
            return 1
    work = opts.work or tempfile.mkdtemp(prefix="scenara-wallpaper-bench-")
    os.makedirs(work, exist_ok=True)
    pictures = [p for p in make_pictures(work, opts.testdata) if not opts.only or p[0] in opts.only]
    print(f"load average before: {' '.join(f'{x:.1f}' for x in os.getloadavg())}; "
          f"cores allowed: {len(os.sched_getaffinity(0))}", flush=True)

    results = []
    with Session(screen=f"{WIDTH}x{HEIGHT}x24", tray=False) as s:
        watch = RootWatch(s)
        for name, size, folder, picture in pictures:
            want = Image.from_ppm(subprocess.run(
                [convert(), picture + "[0]", "-resize", f"{WIDTH}x{HEIGHT}^", "-gravity", "center",
                 "-extent", f"{WIDTH}x{HEIGHT}", "-depth", "8", "ppm:-"], capture_output=True,
                check=True).stdout)
            floor_folder = os.path.join(work, "floor", name.replace(".", "-"))
            os.makedirs(floor_folder, exist_ok=True)
            tools = {
                "ours": [os.path.abspath(opts.apply), folder, name],
                "floor": [os.path.abspath(opts.floor), picture, floor_folder],
                "feh": ["feh", "--no-fehbg", "--bg-fill", picture],
                "hsetroot": ["hsetroot", "-cover", picture],
            }
            if name.endswith(".jpg"):
                tools["xwallpaper"] = ["xwallpaper", "--zoom", picture]
            figures = {t: {"shown": [], "exited": [], "peak": []} for t in tools}
            order = list(tools)
            for run in range(opts.runs):
                for tool in order[run % len(order):] + order[:run % len(order)]:
                    shown, exited, peak = run_once(s, watch, tools[tool], work)
                    figures[tool]["shown"].append(shown)
                    figures[tool]["exited"].append(exited)
                    figures[tool]["peak"].append(peak)
                    if run == 0:
                        diff = difference(s, want)
                        verdict = "shows the picture" if diff <= MAX_MEAN_DIFFERENCE else "DOES NOT show the picture"
                        print(f"{name}, {tool}: the root {verdict} (mean difference {diff:.2f} per channel "
                              f"from ImageMagick's fill)", flush=True)
                    # No program starts from what another left on the screen.
                    if shutil.which("xsetroot"):
                        s.x("xsetroot", "-solid", "grey")
            results.append((name, size, figures))
        watch.close()

    def med(values):
        return statistics.median(values)

    print(f"\nload average after: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    print(f"{opts.runs} interleaved runs each on a {WIDTH} x {HEIGHT} root; medians in ms, peak memory in MB")
    print(f"{'picture':<22} {'program':<10} {'to the screen':>14} {'to the exit':>12} {'peak':>7}   runs to the screen")
    for name, size, figures in results:
        for tool, f in figures.items():
            print(f"{name + ' ' + size:<22} {tool:<10} {med(f['shown']) * 1000:>14.1f} "
                  f"{med(f['exited']) * 1000:>12.1f} {med(f['peak']):>7.1f}   "
                  f"{', '.join(f'{t * 1000:.0f}' for t in f['shown'])}")
        ours, floor = figures["ours"], figures["floor"]
        print(f"{'':<22} {'ours/floor':<10} {med(ours['shown']) / med(floor['shown']):>14.2f} "
              f"{med(ours['exited']) / med(floor['exited']):>12.2f} "
              f"{med(ours['peak']) / med(floor['peak']):>7.2f}")
        peers = [t for t in PEERS if t in figures]
        fastest = min(peers, key=lambda t: med(figures[t]["shown"]))
        print(f"{'':<22} {'ours/' + fastest:<10} {med(ours['shown']) / med(figures[fastest]['shown']):>14.2f}"
              f"   (the fastest peer to the screen)")
        if "xwallpaper" in figures and fastest != "xwallpaper":
            print(f"{'':<22} {'ours/xwall':<10} "
                  f"{med(ours['shown']) / med(figures['xwallpaper']['shown']):>14.2f}")
    if not opts.work:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
