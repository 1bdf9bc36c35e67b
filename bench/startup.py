#!/usr/bin/env python3
"""Start-up and idle cost of the built program, in a tray under Xvfb with openbox and trayer.

Prints, never asserts:
  - time from starting the process to its tray icon being embedded (median of --runs runs),
  - resident memory (VmRSS) of the idle program after start,
  - CPU time (user + system) it uses over --idle seconds of doing nothing.

    python3 bench/startup.py [--program build/bin/scenara] [--runs 7] [--idle 60]
"""

from __future__ import annotations

import argparse
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402


def time_to_icon(program: str) -> tuple[float, int]:
    """One fresh start: seconds until the icon is embedded, and VmRSS (KiB) once idle."""
    with harness.Session() as s:
        app = s.launch(program)
        s.wait_until(lambda: s.tray_icon(app), 30, "the tray icon", interval=0.005)
        elapsed = time.monotonic() - app.started
        app.wait_idle(timeout=30, quiet=0.5)
        return elapsed, app.rss_kib()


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
    parser.add_argument("--runs", type=int, default=7, help="starts to time (default 7)")
    parser.add_argument("--idle", type=float, default=60, help="idle seconds to measure CPU over (default 60)")
    opts = parser.parse_args()
    program = os.path.abspath(opts.program)
    if not os.access(program, os.X_OK):
        sys.exit(f"no program at {program}: build it first (cmake --build --preset default)")

    starts, rss = [], []
    for _ in range(opts.runs):
        t, r = time_to_icon(program)
        starts.append(t)
        rss.append(r)
    cpu, rss_after_idle = idle_cpu(program, opts.idle)

    ms = [t * 1000 for t in starts]
    mib = [r / 1024 for r in rss]
    print(f"{program}: {opts.runs} starts, {opts.idle:g} s idle, {os.cpu_count()} cores")
    print(f"{'measure':<40} {'median':>10} {'min':>10} {'max':>10}")
    print(f"{'start to tray icon embedded (ms)':<40} {statistics.median(ms):>10.0f} {min(ms):>10.0f} {max(ms):>10.0f}")
    print(f"{'resident memory after start (MiB)':<40} {statistics.median(mib):>10.1f} {min(mib):>10.1f} {max(mib):>10.1f}")
    print(f"{'resident memory after idling (MiB)':<40} {rss_after_idle / 1024:>10.1f}")
    tick_ms = 1000 / os.sysconf("SC_CLK_TCK")
    print(f"{f'CPU time over {opts.idle:g} s idle (ms)':<40} {cpu * 1000:>10.0f}"
          f"   ({100 * cpu / opts.idle:.3f} % of one core; counted in {tick_ms:g} ms ticks)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
