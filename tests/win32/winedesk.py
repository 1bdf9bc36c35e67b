"""Wine's own desktop on a private X display, for the Win32 front-end's tests.

A Desktop starts Xvfb on a free display and runs Windows programs on `wine explorer
/desktop=NAME,1024x768` (or a size given), where the notification area is the taskbar's right end. It sends clicks
with xdotool, takes screenshots with import, and reads the programs' windows through the probe
(scenara_win32_probe.exe, run on the same desktop). When it ends it stops, by process id, the
processes that run on its display, then the display.
"""

from __future__ import annotations

import os
import signal
import subprocess
import time
import uuid
from typing import Optional

SIZE = (1024, 768)


def scaled_size(dpi: int) -> tuple[int, int]:
    """The desktop's size at `dpi`: the usual one, as much larger as the scaling, so that the
    program's window lies on it whole."""
    return SIZE[0] * max(dpi, 96) // 96, SIZE[1] * max(dpi, 96) // 96


def wine_path(path: str) -> str:
    """The Windows name of a Linux path: Wine's drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Desktop:
    def __init__(self, wine_run: str, tmp: str, probe: Optional[str] = None,
                 size: tuple[int, int] = SIZE):
        self.size = size
        self.wine_run = os.path.abspath(wine_run)
        self.tmp = tmp
        self.probe_exe = probe
        self.name = "scenara-" + uuid.uuid4().hex[:8]
        self.display = ""
        self.env = dict(os.environ)
        self._xvfb: Optional[subprocess.Popen] = None
        self._started: list[subprocess.Popen] = []
        self._probes = 0

    def __enter__(self) -> "Desktop":
        read, write = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{self.size[0]}x{self.size[1]}x24",
             "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display
        self.env.setdefault("WINEDEBUG", "-all")
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    def start(self, program: str, *args: str, env: Optional[dict] = None) -> None:
        """Starts `program` on the desktop; returns at once."""
        log = open(os.path.join(self.tmp, f"wine-{len(self._started)}.log"), "w")
        proc = subprocess.Popen(
            [self.wine_run, "explorer", f"/desktop={self.name},{self.size[0]}x{self.size[1]}", program,
             *args], env={**self.env, **(env or {})}, stdin=subprocess.DEVNULL, stdout=log,
            stderr=subprocess.STDOUT)
        self._started.append(proc)

    def probe(self, *args: str, timeout: float = 30) -> tuple[int, list[str]]:
        """Runs the probe on the desktop; returns its status and the lines it printed."""
        self._probes += 1
        # Named for this desktop: another desktop in the same folder has its own answers.
        out = os.path.join(self.tmp, f"probe-{self.name}-{self._probes}.txt")
        self.start(self.probe_exe, wine_path(out), *args)
        deadline = time.monotonic() + timeout
        while not os.path.exists(out):
            if time.monotonic() > deadline:
                raise TimeoutError("the probe did not answer: " + " ".join(args))
            time.sleep(0.1)
        with open(out, encoding="utf-8") as f:
            lines = f.read().splitlines()
        status = int(lines[-1].split()[1]) if lines and lines[-1].startswith("status") else 1
        return status, lines[:-1]

    def xdotool(self, *args: str) -> None:
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    def click(self, x: int, y: int, button: int = 1) -> None:
        self.xdotool("mousemove", str(x), str(y))
        time.sleep(0.2)
        self.xdotool("click", str(button))

    def screenshot(self, path: str) -> None:
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)

    def pixel(self, path: str, x: int, y: int) -> tuple[int, int, int]:
        out = subprocess.run(["convert", path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgb:-"],
                             check=True, capture_output=True).stdout
        return out[0], out[1], out[2]

    def _ours(self) -> list[int]:
        # The programs that run on this display: only ours know its number. The prefix's server
        # and its services, which a first program may have started from here, are shared and stay.
        marker = f"DISPLAY={self.display}".encode() + b"\0"
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if marker not in f.read() + b"\0":
                        continue
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    command = f.read().decode(errors="replace").lower()
                with open(f"/proc/{entry}/comm") as f:
                    name = f.read().strip()
            except OSError:
                continue
            if name == "wineserver" or name.startswith("Xvfb"):
                continue
            if "\\windows\\system32\\" in command and self.name not in command:
                continue
            found.append(int(entry))
        return found

    def stop(self) -> None:
        for pid in self._ours():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        for proc in self._started:
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
        if self._xvfb and self._xvfb.poll() is None:
            self._xvfb.terminate()
            self._xvfb.wait(timeout=10)


class FreshPrefix:
    """A Wine prefix of its own in `tmp`, for the programs started while it is in use: made on
    entry (through the Wine runner, as the build's own is), with the display scaling `dpi` when
    given (Wine's LogPixels), its server stopped on exit, also when the entry fails."""

    def __init__(self, wine_run: str, tmp: str, dpi: Optional[int] = None):
        self.wine_run = os.path.abspath(wine_run)
        self.path = os.path.join(tmp, "prefix")
        self.dpi = dpi
        self._before: Optional[str] = None

    def __enter__(self) -> "FreshPrefix":
        self._before = os.environ.get("WINEPREFIX")
        os.environ["WINEPREFIX"] = self.path
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        try:
            subprocess.run([self.wine_run, "cmd", "/c", "exit"], env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)
            if self.dpi:
                subprocess.run([self.wine_run, "reg", "add", "HKCU\\Control Panel\\Desktop",
                                "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(self.dpi), "/f"],
                               env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=120, check=True)
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc) -> None:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=dict(os.environ), timeout=60)
        if self._before is None:
            os.environ.pop("WINEPREFIX", None)
        else:
            os.environ["WINEPREFIX"] = self._before


def wait_until(condition, timeout: float, interval: float = 0.2):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            return value
        time.sleep(interval)
