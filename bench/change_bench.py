#!/usr/bin/env python3
"""One random change (both walks and the selection; the apply left out) over 100 folders of 1,000
files and over 100 folders of 10,000 files, side by side in one run with
`find <the folders> -maxdepth 1 -type f | shuf -n 1`; then how our cost grows from 10,000 to
1,000,000 files (100 folders each time). Medians of the runs; ratio ours / find+shuf.

    change_bench.py --draw build/bin/change_draw [--work DIR] [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time


def make_folders(root, folders, files):
    """`folders` folders of `files` empty files each, made once and kept for the next run."""
    paths = []
    for f in range(folders):
        path = os.path.join(root, f"{folders}x{files}", f"folder{f:03d}")
        paths.append(path)
        marker = os.path.join(path, ".complete")
        if os.path.exists(marker):
            continue
        os.makedirs(path, exist_ok=True)
        for i in range(files):
            open(os.path.join(path, f"picture{i:05d}.jpg"), "wb").close()
        open(marker, "wb").close()
    return paths


def ours(draw, folders, runs):
    out = subprocess.run([draw, str(runs), *folders], capture_output=True, text=True, check=True).stdout
    return [float(line.split()[0]) for line in out.splitlines()]


def reference(folders, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        find = subprocess.Popen(["find", *folders, "-maxdepth", "1", "-type", "f"], stdout=subprocess.PIPE)
        shuf = subprocess.run(["shuf", "-n", "1"], stdin=find.stdout, capture_output=True, check=True)
        find.stdout.close()
        find.wait()
        times.append((time.perf_counter() - t0) * 1000)
        assert shuf.stdout.strip(), "find | shuf drew nothing"
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--draw", required=True)
    parser.add_argument("--work", default="/tmp/scenara-change-bench")
    parser.add_argument("--runs", type=int, default=9)
    opts = parser.parse_args()
    os.makedirs(opts.work, exist_ok=True)

    print(f"{'files':>10} {'ours (ms)':>10} {'find|shuf (ms)':>15} {'ratio':>7}")
    rows = {}
    for files in (100, 1000, 3000, 10000):
        folders = make_folders(opts.work, 100, files)
        ours(opts.draw, folders, 1)  # the folders into the page cache, for both alike
        a, b = [], []
        for _ in range(opts.runs):  # interleaved, so that both see the same machine
            a += ours(opts.draw, folders, 1)
            b += reference(folders, 1)
        rows[files] = (statistics.median(a), statistics.median(b))
        total = 100 * files
        print(f"{total:>10,} {rows[files][0]:>10.1f} {rows[files][1]:>15.1f} "
              f"{rows[files][0] / rows[files][1]:>7.2f}", flush=True)
    small, large = rows[100][0], rows[10000][0]
    print(f"growth from 10,000 to 1,000,000 files: ours x{large / small:.1f} "
          f"(find|shuf x{rows[10000][1] / rows[100][1]:.1f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
