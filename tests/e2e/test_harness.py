"""The end-to-end harness itself: its displays, its pictures, and that it leaves nothing behind.

Uses xmessage (x11-utils) as the program under test.

    python3 test_harness.py [-v] [Test.name]
"""

from __future__ import annotations

import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import harness  # noqa: E402

RED_BOX = ["-bg", "#ff0000", "-fg", "#ff0000", "-geometry", "200x120+300+200", "-name", "redbox", "box"]


def alive(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class Lifecycle(unittest.TestCase):
    def test_stop_ends_everything_it_started_and_removes_its_folder(self):
        with self.assertRaises(RuntimeError):
            with harness.Session() as s:
                app = s.launch("xmessage", RED_BOX)
                s.wait_until(lambda: s.window("redbox"), 10, "the xmessage window")
                pids, display, folder = s.pids(), s.display, s.dir
                self.assertEqual(len(pids), 4, "Xvfb, openbox, trayer and the program")
                raise RuntimeError("a failing test")
        self.assertFalse(app.running())
        for pid in pids:
            self.assertFalse(alive(pid), f"process {pid} outlived its session")
        self.assertFalse(os.path.exists(f"/tmp/.X{display[1:]}-lock"), "the display's lock is left")
        self.assertFalse(os.path.exists(folder))

    def test_what_it_started_dies_with_a_killed_runner(self):
        # A runner killed outright (a ctest time-out) cannot clean up; its children go anyway.
        code = ("import json, sys, time; sys.path.insert(0, %r); import harness\n"
                "s = harness.Session().start(); s.launch('xmessage', ['orphan'])\n"
                "print(json.dumps([s.pids(), s.dir]), flush=True); time.sleep(600)" % HERE)
        runner = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
        with runner.stdout:
            try:
                pids, folder = json.loads(runner.stdout.readline())
            finally:
                runner.kill()
                runner.wait()
        try:
            harness.Session.wait_until(lambda: not any(alive(p) for p in pids), 10,
                                       "the orphaned session's processes to end")
        finally:
            for pid in filter(alive, pids):  # they are ours: end them if the harness did not
                os.kill(pid, signal.SIGKILL)
            shutil.rmtree(folder, ignore_errors=True)  # what the killed runner could not remove

    def test_sessions_side_by_side_get_their_own_displays(self):
        with harness.Session() as a, harness.Session() as b:
            self.assertNotEqual(a.display, b.display)
            app = a.launch("xmessage", RED_BOX)
            a.wait_until(lambda: a.window("redbox"), 10, "the window on the first display")
            time.sleep(0.3)
            self.assertIsNone(b.window("redbox"), "a window of one session is seen on the other")
            self.assertNotEqual(a.home, b.home)
            self.assertEqual(a.env()["HOME"], a.home)
            self.assertTrue(app.running())


class Queries(unittest.TestCase):
    def setUp(self):
        self.s = harness.Session().start()
        self.addCleanup(self.s.stop)

    def test_screenshot_pixels_are_where_the_window_is(self):
        self.s.launch("xmessage", RED_BOX)
        box = self.s.wait_until(lambda: self.s.window("redbox"), 10, "the red window")
        self.s.wait_until(lambda: self.s.state(box.id).viewable, 10, "the red window to be shown")
        red = lambda p: p[0] > 200 and p[1] < 60 and p[2] < 60  # noqa: E731
        st = self.s.state(box.id)
        self.s.wait_until(lambda: self.s.screenshot(st.rect).fraction(red) > 0.9, 5, "red pixels in the window")
        full = self.s.screenshot()
        self.assertEqual((full.width, full.height), (1024, 768))
        self.assertTrue(red(full.pixel(st.x + 2, st.y + 2)))
        self.assertFalse(red(full.pixel(st.x - 40, st.y + 2)), "red left of the window")
        self.assertFalse(red(full.pixel(st.x + 2, st.y + st.height + 30)), "red below the window")

    def test_window_manager_and_tray_host_are_running(self):
        self.assertIsNotNone(self.s.root_prop("_NET_SUPPORTING_WM_CHECK"))
        panel = self.s.tray_panel()
        self.assertIsNotNone(panel)
        self.assertEqual((panel.y, panel.height), (0, 32))
        self.assertEqual(panel.x + panel.width, 1024, "trayer's panel at the top right")
        self.assertEqual(self.s.tray_icons(), [])

    def test_minimise_and_managed_list(self):
        app = self.s.launch("xmessage", RED_BOX)
        box = self.s.wait_until(lambda: self.s.window("redbox"), 10, "the window")
        self.s.wait_until(lambda: box.id in self.s.managed(), 10, "openbox to manage the window")
        self.assertTrue(self.s.in_taskbar(box.id))
        self.s.minimize(box.id)
        self.s.wait_until(lambda: self.s.wm_state(box.id) == "Iconic", 10, "the window to be iconified")
        self.assertFalse(self.s.state(box.id).mapped)
        self.assertTrue(app.running())


class Pictures(unittest.TestCase):
    def test_ppm_with_comment_and_crop(self):
        data = bytes(range(2 * 3 * 3 * 2))[:2 * 3 * 3]
        image = harness.Image.from_ppm(b"P6\n# made by hand\n3 2\n255\n" + data)
        self.assertEqual((image.width, image.height), (3, 2))
        self.assertEqual(image.pixel(2, 1), (15, 16, 17))
        part = image.crop(1, 1, 5, 5)
        self.assertEqual((part.width, part.height), (2, 1))
        self.assertEqual(part.pixel(0, 0), (12, 13, 14))
        self.assertEqual(image.crop(5, 5, 2, 2).width, 0)

    def test_truncated_ppm_is_refused(self):
        with self.assertRaises(ValueError):
            harness.Image.from_ppm(b"P6 3 2 255\n" + bytes(10))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
