#!/usr/bin/env python3
"""Starts an installed Scenara from its desktop entry, as a menu does, under Xvfb with openbox and
trayer, as a fresh user, and waits for its tray icon.

    deb_smoke.py /usr/share/applications/scenara.desktop
"""

import os
import shlex
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402


def exec_line(entry):
    """The command of a desktop entry's Exec key, its field codes dropped."""
    with open(entry) as f:
        for line in f:
            if line.startswith("Exec="):
                words = [w for w in shlex.split(line[5:].strip()) if not w.startswith("%")]
                words[0] = shutil.which(words[0]) or words[0]
                return words
    raise SystemExit(f"{entry} has no Exec line")


def main():
    program, *args = exec_line(sys.argv[1])
    with harness.Session() as s:
        app = s.launch(program, args)
        icon = s.wait_tray_icon(app, 10)
        picture = s.screenshot(icon.rect)
        if picture.fraction(harness.is_light_grey) < 0.2:
            print(f"the tray icon does not show the brick wall:\n{app.log()}", file=sys.stderr)
            return 1
        print(f"{program} shows its tray icon at {icon.rect}")
        s.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
