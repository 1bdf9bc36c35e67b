"""Run a Windows program under Wine on Wine's own desktop, on a private X display.

    run_on_desktop.py --wine-run cmake/wine-run [--dpi N] -- PROGRAM.exe [ARGS...]

Starts Xvfb on a free display and `wine explorer /desktop=NAME,1024x768 PROGRAM ARGS` on it, with
`--log=PATH` added so the program writes what it prints to a file (a program on Wine's desktop has
no console), waits for PATH.status, prints the log and exits with the program's status. It stops
what it started by process id. With --dpi the program runs in a Wine prefix of its own whose
display scaling is N dots per inch, on a desktop as much larger.
"""

from __future__ import annotations

import argparse
import contextlib
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winedesk  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--timeout", type=float, default=150)
    parser.add_argument("--dpi", type=int)
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    program = [a for a in args.program if a != "--"]
    with tempfile.TemporaryDirectory(prefix="scenara-win32-") as tmp, \
            contextlib.ExitStack() as stack:
        size = winedesk.SIZE
        if args.dpi:
            stack.enter_context(winedesk.FreshPrefix(args.wine_run, tmp, args.dpi))
            size = winedesk.scaled_size(args.dpi)
        desk = stack.enter_context(winedesk.Desktop(args.wine_run, tmp, size=size))
        log = os.path.join(tmp, "log.txt")
        desk.start(program[0], *program[1:], "--log=" + winedesk.wine_path(log))
        deadline = time.monotonic() + args.timeout
        status_file = log + ".status"
        while not os.path.exists(status_file):
            if time.monotonic() > deadline:
                print("timed out; the log so far:")
                status = 1
                break
            time.sleep(0.2)
        else:
            with open(status_file) as f:
                status = int(f.read().strip() or "1")
        for name in (log, log + ".err"):
            if os.path.exists(name):
                with open(name, errors="replace") as f:
                    sys.stdout.write(f.read())
        return status


if __name__ == "__main__":
    sys.exit(main())
