#!/usr/bin/env python3
"""The program's apply path against a real X display: Xvfb with openbox, no desktop of its own.

Each check starts its own display (tests/e2e/harness.py) and runs scenara_apply_picture, which
applies a picture the way the program does: it saves <folder>/Scenara.bmp and sets it as the
root window's background. Then:

  * the screen (a screenshot of the root) and the pixmap named in _XROOTPMAP_ID both show the
    picture scaled to fill the screen, as ImageMagick makes it with
    `convert in -resize WxH^ -gravity center -extent WxH`, within MAX_MEAN_DIFFERENCE (the mean
    absolute difference per channel, 0..255: the two scalers' filters differ a little);
  * a second picture from the same folder, through the same Scenara.bmp path, replaces it, and
    the first pixmap no longer exists on the server;
  * with two monitors (RandR 1.5 monitors set with xrandr --setmonitor), each shows the picture
    filled on its own and what no monitor covers is black.

    x11_root_e2e.py --apply BIN --dump BIN --testdata DIR [check ...]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Image, Session, filled, mean_difference  # noqa: E402

MAX_MEAN_DIFFERENCE = 4.0
# The photos: a flower (300 x 225) and the libjpeg test picture (227 x 149); both are enlarged to
# fill, one more than the other, so any mix-up of the two shows as a large difference.
FIRST = "jpeg/flower2.jpg"
SECOND = "jpeg/testorig.jpg"


class Check:
    def __init__(self, opts, session, work):
        self.opts, self.s, self.work = opts, session, work

    def apply(self, folder, name):
        app = self.s.launch(self.opts.apply, [folder, name])
        code = self.s.wait_exit(app, 30)
        assert code == 0, f"scenara_apply_picture {name} exited {code}: {app.log()}"

    def root_pixmap(self):
        values = [self.s.root_prop(p) for p in ("_XROOTPMAP_ID", "ESETROOT_PMAP_ID")]
        ids = [re.search(r"0x[0-9a-f]+", v or "") for v in values]
        assert all(ids), f"root properties: {values}"
        first, second = (int(m.group(0), 16) for m in ids)
        assert first == second, f"_XROOTPMAP_ID {first:#x} but ESETROOT_PMAP_ID {second:#x}"
        return first

    def dump(self, pixmap):
        """The pixmap's pixels, or None when it does not exist."""
        out = os.path.join(self.work, "pixmap.ppm")
        r = subprocess.run([self.opts.dump, hex(pixmap), out], env=self.s.env(), capture_output=True,
                           timeout=60)
        if r.returncode == 3:
            return None
        assert r.returncode == 0, f"pixmap dump failed: {r.stderr.decode(errors='replace')}"
        with open(out, "rb") as f:
            return Image.from_ppm(f.read())

    def expect_like(self, what, got, want):
        diff = mean_difference(got, want)
        print(f"  {what}: mean difference {diff:.2f} per channel")
        assert diff <= MAX_MEAN_DIFFERENCE, f"{what} differs from the filled picture by {diff:.2f}"
        return diff

    def folder_with(self, *names):
        folder = os.path.join(self.work, "pictures")
        os.makedirs(folder, exist_ok=True)
        for n in names:
            shutil.copy(os.path.join(self.opts.testdata, n), folder)
        return folder


def check_fill_and_replace(opts):
    """One picture, then another from the same folder: the screen follows, the old pixmap goes."""
    width, height = 1280, 800
    with Session(screen=f"{width}x{height}x24", tray=False) as s, \
            tempfile.TemporaryDirectory(prefix="scenara-x11-") as work:
        c = Check(opts, s, work)
        folder = c.folder_with(FIRST, SECOND)
        first_want = filled(os.path.join(folder, os.path.basename(FIRST)), width, height)
        second_want = filled(os.path.join(folder, os.path.basename(SECOND)), width, height)
        # The two pictures must be told apart well beyond the tolerance.
        assert mean_difference(first_want, second_want) > 4 * MAX_MEAN_DIFFERENCE

        c.apply(folder, os.path.basename(FIRST))
        assert os.path.exists(os.path.join(folder, "Scenara.bmp"))
        first = c.root_pixmap()
        c.expect_like("screen after the first picture", s.screenshot(), first_want)
        c.expect_like("pixmap of the first picture", c.dump(first), first_want)

        c.apply(folder, os.path.basename(SECOND))
        second = c.root_pixmap()
        assert second != first, "the same pixmap named after the second picture"
        c.expect_like("screen after the second picture", s.screenshot(), second_want)
        c.expect_like("pixmap of the second picture", c.dump(second), second_want)
        assert c.dump(first) is None, f"the first pixmap {first:#x} still exists"


def check_two_monitors(opts):
    """Two monitors of different shapes, and a strip below the smaller one that neither covers."""
    width, height = 1600, 800
    left = (0, 0, 640, 800)      # tall
    right = (640, 0, 960, 540)   # wide, 16:9
    with Session(screen=f"{width}x{height}x24", tray=False) as s, \
            tempfile.TemporaryDirectory(prefix="scenara-x11-") as work:
        c = Check(opts, s, work)
        # The server's own monitor covers the whole screen until its output joins one of ours.
        s.x("xrandr", "--setmonitor", "left", f"{left[2]}/169x{left[3]}/212+{left[0]}+{left[1]}", "none")
        s.x("xrandr", "--setmonitor", "right", f"{right[2]}/254x{right[3]}/143+{right[0]}+{right[1]}",
            "screen")
        listed = s.x("xrandr", "--listmonitors")
        assert listed.startswith("Monitors: 2"), listed
        folder = c.folder_with(FIRST)
        picture = os.path.join(folder, os.path.basename(FIRST))
        c.apply(folder, os.path.basename(FIRST))
        shot = s.screenshot()
        pixmap = c.dump(c.root_pixmap())
        for name, (x, y, w, h) in (("left", left), ("right", right)):
            want = filled(picture, w, h)
            c.expect_like(f"screen on the {name} monitor", shot.crop(x, y, w, h), want)
            c.expect_like(f"pixmap on the {name} monitor", pixmap.crop(x, y, w, h), want)
        uncovered = shot.crop(right[0], right[3], right[2], height - right[3])
        assert uncovered.fraction(lambda p: p == (0, 0, 0)) == 1.0, "the uncovered strip is not black"


CHECKS = {"FillAndReplace": check_fill_and_replace, "TwoMonitors": check_two_monitors}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--apply", required=True)
    parser.add_argument("--dump", required=True)
    parser.add_argument("--testdata", required=True)
    parser.add_argument("checks", nargs="*", default=list(CHECKS))
    opts = parser.parse_args()
    failed = 0
    for name in opts.checks:
        print(f"{name}:", flush=True)
        try:
            CHECKS[name](opts)
            print(f"{name}: passed", flush=True)
        except AssertionError as e:
            failed += 1
            print(f"{name}: FAILED: {e}", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
