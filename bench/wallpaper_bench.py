#!/usr/bin/env python3
"""Our root-window wallpaper against feh's, on a private 1920 x 1080 Xvfb with openbox.

Makes a 24 MP JPEG once (6000 x 4000, quality 90, from a test photo given some grain, kept in the
work folder). Then, the tools taking turns, runs each several times and prints the median wall
time from its start until it exits (the root window shows the picture by then), the median peak
resident memory of its process, and our time as a ratio of feh's (the goal: at most 1.0):

    ours: scenara_apply_picture <folder> <file>   (load, save <folder>/Scenara.bmp with its
          fsync, load that, scale to fill, upload, set the root)
    feh:  feh --no-fehbg --bg-fill <file>

After the first run of each tool it checks that the screen shows the picture scaled to fill
(against ImageMagick's, as the end-to-end test does). Every figure is printed, none is asserted.

    bench/wallpaper_bench.py --apply build/bin/scenara_apply_picture --testdata DIR [--runs 9] [--work DIR]

The peak memory comes from GNU time (its wait4 rusage of the tool): a child started straight
from Python would report at least the Python process's own peak.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Image, Session  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
MAX_MEAN_DIFFERENCE = 4.0


def convert():
    return "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


def make_picture(work, testdata):
    folder = os.path.join(work, "pictures")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "24mp.jpg")
    if not os.path.exists(path):
        print("making 24mp.jpg ...", flush=True)
        subprocess.run([convert(), os.path.join(testdata, "jpeg", "flower2.jpg"), "-resize", "6000x4000!",
                        "-seed", "7", "-attenuate", "0.25", "+noise", "Gaussian", "-quality", "90", path],
                       check=True)
    return folder, path


def run_once(session, command, work):
    """Wall seconds and peak resident memory (MB) of one run."""
    report = os.path.join(work, "time.txt")
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command, env=session.env(),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    with open(report) as f:
        peak_kib = int(f.read().strip().splitlines()[-1])
    return elapsed, peak_kib / 1024


def difference(session, want):
    """The mean absolute difference per channel between the screen and `want`."""
    shot = session.screenshot()
    return sum(abs(a - b) for a, b in zip(shot.data, want.data)) / len(want.data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--apply", required=True, help="scenara_apply_picture")
    parser.add_argument("--testdata", required=True)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--work", help="where the test picture is kept (default: a temporary folder)")
    opts = parser.parse_args()
    if shutil.which("feh") is None:
        print("feh is not installed", file=sys.stderr)
        return 1
    work = opts.work or tempfile.mkdtemp(prefix="scenara-wallpaper-bench-")
    os.makedirs(work, exist_ok=True)
    folder, picture = make_picture(work, opts.testdata)
    name = os.path.basename(picture)
    want = Image.from_ppm(subprocess.run(
        [convert(), picture, "-resize", f"{WIDTH}x{HEIGHT}^", "-gravity", "center", "-extent",
         f"{WIDTH}x{HEIGHT}", "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout)

    tools = {
        "ours": [os.path.abspath(opts.apply), folder, name],
        "feh": ["feh", "--no-fehbg", "--bg-fill", picture],
    }
    times = {t: [] for t in tools}
    peaks = {t: [] for t in tools}
    with Session(screen=f"{WIDTH}x{HEIGHT}x24", tray=False) as s:
        for run in range(opts.runs):
            for tool, command in tools.items():
                elapsed, peak = run_once(s, command, work)
                times[tool].append(elapsed)
                peaks[tool].append(peak)
                if run == 0:
                    diff = difference(s, want)
                    verdict = "shows the picture" if diff <= MAX_MEAN_DIFFERENCE else "DOES NOT show the picture"
                    print(f"{tool}: the root {verdict} (mean difference {diff:.2f} per channel "
                          f"from ImageMagick's fill)", flush=True)
                # Neither tool starts from what the other left on the screen.
                if shutil.which("xsetroot"):
                    s.x("xsetroot", "-solid", "grey")
    print(f"\n{opts.runs} runs each, 6000 x 4000 JPEG on a {WIDTH} x {HEIGHT} root:")
    for tool in tools:
        print(f"  {tool:5s} median {statistics.median(times[tool]) * 1000:7.1f} ms   "
              f"peak memory {statistics.median(peaks[tool]):6.1f} MB   "
              f"(runs: {', '.join(f'{t * 1000:.0f}' for t in times[tool])} ms)")
    ratio = statistics.median(times["ours"]) / statistics.median(times["feh"])
    print(f"  ratio ours/feh: {ratio:.2f} (goal: at most 1.0)")
    if not opts.work:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
