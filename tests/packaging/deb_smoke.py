#!/usr/bin/env python3
"""Starts an installed Scenara under Xvfb with openbox and trayer, as a fresh user, and waits for
its tray icon; then ends it from its own menu.

    deb_smoke.py /usr/bin/scenara
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402


def main():
    program = sys.argv[1]
    with harness.Session() as s:
        app = s.launch(program)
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
