"""Drive a desktop program on a private X display, as a user would.

A Session starts Xvfb on a free display, the openbox window manager and the trayer tray host,
with a temporary folder that also holds the programs' HOME and XDG_CONFIG_HOME. It launches
programs there, finds their windows, reads pixels from screenshots and sends clicks and keys
with xdotool. It stops only the processes it started, by their process id, whatever happens (use
it as a context manager), and what it starts also dies with the process that runs it, should
that be killed (a test time-out, say).

    with Session() as s:
        app = s.launch("build/bin/scenara")
        icon = s.wait_tray_icon(app, 5)
        s.click(*icon.center)

As a command, it runs one program on such a display until the program ends or Ctrl-C:

    python3 tests/e2e/harness.py [--private-home] PROGRAM [ARGS...]

Needs: Xvfb, openbox, trayer, xdotool, xwininfo, xprop and xmessage (x11-utils), import
(imagemagick).
"""

from __future__ import annotations

import argparse
import ctypes
import dataclasses
import os
import re
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
from typing import Callable, Iterable, Optional, TypeVar

T = TypeVar("T")
Pixel = tuple[int, int, int]

# Our own window manager configuration, so that no system or user file changes what tests see.
OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse>
    <context name="Close"><mousebind button="Left" action="Click"><action name="Close"/></mousebind></context>
  </mouse>
</openbox_config>
"""

TRAYER_ARGS = ["--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
               "--height", "32", "--transparent", "false", "--tint", "0xffffff", "--expand", "false",
               "--SetDockType", "true", "--SetPartialStrut", "true"]

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent() -> None:
    # Runs in the child between fork and exec.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def stop_process(proc: subprocess.Popen, grace: float = 5.0) -> None:
    """Ends one process that we started, by its pid: SIGTERM, then SIGKILL after `grace` s."""
    if proc.poll() is not None:
        return
    try:
        os.kill(proc.pid, signal.SIGTERM)
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        os.kill(proc.pid, signal.SIGKILL)
        proc.wait()
    except ProcessLookupError:
        proc.wait()


@dataclasses.dataclass(frozen=True)
class Window:
    """One X window as `xwininfo -tree` lists it; x and y are root coordinates."""

    id: int
    name: Optional[str]
    wm_class: tuple[str, ...]
    x: int
    y: int
    width: int
    height: int
    parent: Optional[int] = None
    depth: int = 0  # 0 for the root's children

    @property
    def center(self) -> tuple[int, int]:
        return self.x + self.width // 2, self.y + self.height // 2

    @property
    def rect(self) -> tuple[int, int, int, int]:
        return self.x, self.y, self.width, self.height


@dataclasses.dataclass(frozen=True)
class WindowState:
    """What `xwininfo -id` says of a window: whether it is mapped, and where its client area is."""

    mapped: bool
    viewable: bool  # mapped, and so are all its ancestors
    override_redirect: bool
    x: int
    y: int
    width: int
    height: int

    @property
    def rect(self) -> tuple[int, int, int, int]:
        return self.x, self.y, self.width, self.height


class Image:
    """An RGB picture; `pixel(x, y)` is an (r, g, b) tuple of 0..255."""

    def __init__(self, width: int, height: int, data: bytes):
        self.width, self.height, self.data = width, height, data

    @classmethod
    def from_ppm(cls, blob: bytes) -> "Image":
        tokens: list[bytes] = []
        pos = 0
        while len(tokens) < 4:
            while blob[pos:pos + 1].isspace():
                pos += 1
            if blob[pos:pos + 1] == b"#":
                pos = blob.index(b"\n", pos) + 1
                continue
            end = pos
            while end < len(blob) and not blob[end:end + 1].isspace():
                end += 1
            tokens.append(blob[pos:end])
            pos = end
        magic, width, height, maxval = tokens[0], int(tokens[1]), int(tokens[2]), int(tokens[3])
        if magic != b"P6" or maxval != 255:
            raise ValueError(f"unsupported PPM: {magic!r} with maximum {maxval}")
        data = blob[pos + 1:pos + 1 + width * height * 3]
        if len(data) != width * height * 3:
            raise ValueError("truncated PPM")
        return cls(width, height, data)

    def pixel(self, x: int, y: int) -> Pixel:
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def crop(self, x: int, y: int, width: int, height: int) -> "Image":
        """The part inside (x, y, width, height), clipped to the picture."""
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + width, self.width), min(y + height, self.height)
        if x1 <= x0 or y1 <= y0:
            return Image(0, 0, b"")
        rows = [self.data[(r * self.width + x0) * 3:(r * self.width + x1) * 3] for r in range(y0, y1)]
        return Image(x1 - x0, y1 - y0, b"".join(rows))

    def pixels(self) -> Iterable[Pixel]:
        d = self.data
        return ((d[i], d[i + 1], d[i + 2]) for i in range(0, len(d), 3))

    def fraction(self, predicate: Callable[[Pixel], bool]) -> float:
        """The share of pixels for which `predicate` holds (0 for an empty picture)."""
        total = self.width * self.height
        return sum(1 for p in self.pixels() if predicate(p)) / total if total else 0.0

    def save_ppm(self, path: str) -> None:
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height) + self.data)


def is_light_grey(p: Pixel) -> bool:
    """Neutral grey from about 0xA5 to 0xD2: the bricks' 0xC0C0C0, not a panel's near-white."""
    return max(p) - min(p) <= 12 and min(p) >= 165 and max(p) <= 210


def is_dark(p: Pixel) -> bool:
    """Black, or black blended with grey by scaling."""
    return max(p) <= 100


def magick(path: str, steps: list[str]) -> Image:
    """ImageMagick's picture of a valid file (its first frame) after `steps`; a failure that
    shows ImageMagick's own words and exit status where it makes none."""
    # ImageMagick itself, not a wrapper that a PATH might put in front of it.
    convert = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
    command = [convert, path + "[0]", *steps, "-depth", "8", "ppm:-"]
    done = subprocess.run(command, capture_output=True, timeout=60)
    if done.returncode != 0 or not done.stdout.startswith(b"P6"):
        raise AssertionError(f"ImageMagick made no picture: {' '.join(command)} exited with status "
                             f"{done.returncode}, saying: {done.stderr.decode(errors='replace').strip()}")
    return Image.from_ppm(done.stdout)


def filled(path: str, width: int, height: int) -> Image:
    """The picture (its first frame) scaled to fill width x height, centred and cropped, as
    ImageMagick makes it: what a wallpaper that fills the screen should look like."""
    return magick(path, ["-resize", f"{width}x{height}^", "-gravity", "center", "-extent", f"{width}x{height}"])


def mean_difference(a: Image, b: Image) -> float:
    """The mean absolute difference of two pictures of one size, per channel (0..255)."""
    assert (a.width, a.height) == (b.width, b.height), f"{a.width}x{a.height} vs {b.width}x{b.height}"
    return sum(abs(x - y) for x, y in zip(a.data, b.data)) / len(a.data)


def seed_settings(config_home: str, rows: Iterable[tuple[str, str, str]]) -> None:
    """Writes (section, key, value) rows into the program's settings database, as an earlier run
    of it stored them."""
    os.makedirs(os.path.join(config_home, "Scenara"), exist_ok=True)
    with sqlite3.connect(os.path.join(config_home, "Scenara", "settings.db")) as db:
        db.execute("CREATE TABLE IF NOT EXISTS settings(app TEXT, section TEXT, key TEXT, value TEXT, "
                   "PRIMARY KEY(app, section, key))")
        db.executemany("INSERT OR REPLACE INTO settings VALUES('Scenara', ?, ?, ?)", rows)


def folder_list_rows(folders: list[str]) -> list[tuple[str, str, str]]:
    """The settings rows of a folder list."""
    return [("WallpaperLocation", "NoOfPaths", str(len(folders)))] + \
        [("WallpaperLocation", f"Path {i + 1}", f) for i, f in enumerate(folders)]


class App:
    """A program launched in a Session."""

    def __init__(self, proc: subprocess.Popen, log_path: str):
        self.proc = proc
        self.pid = proc.pid
        self.log_path = log_path
        self.started = time.monotonic()

    def running(self) -> bool:
        return self.proc.poll() is None

    @property
    def returncode(self) -> Optional[int]:
        return self.proc.poll()

    def log(self) -> str:
        """What the program wrote to stdout and stderr so far."""
        if not os.path.exists(self.log_path):
            return ""
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def _stat(self) -> list[str]:
        """The fields of /proc/PID/stat after the command name: state, ppid, ..."""
        with open(f"/proc/{self.pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()

    def cpu_seconds(self) -> float:
        """User plus system CPU time used so far (utime + stime of /proc/PID/stat)."""
        fields = self._stat()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def rss_kib(self) -> int:
        """Resident memory (VmRSS of /proc/PID/status) in KiB."""
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise RuntimeError(f"no VmRSS for {self.pid}")

    def wait_idle(self, timeout: float = 10, quiet: float = 0.2) -> None:
        """Waits until the program has slept, using no CPU time, for `quiet` seconds: done
        with what it was doing, as it is by the time a person acts. (A program that waits for
        a CPU on a busy machine uses none either, but is not asleep.)"""
        deadline = time.monotonic() + timeout
        last, since = self.cpu_seconds(), time.monotonic()
        while time.monotonic() - since < quiet:
            if not self.running():
                raise AssertionError(f"program {self.pid} ended (exit {self.returncode})")
            if time.monotonic() > deadline:
                raise AssertionError(f"program {self.pid} still busy after {timeout:g} s")
            time.sleep(0.02)
            fields = self._stat()
            now = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
            if now != last or fields[0] == "R":
                last, since = now, time.monotonic()


class WindowGone(RuntimeError):
    """The window asked about does not exist (any more)."""


_TREE_LINE = re.compile(
    r"^(?P<indent>\s*)(?P<id>0x[0-9a-f]+) (?:\"(?P<name>.*)\"|\(has no name\)): \((?P<cls>.*)\)"
    r"\s+(?P<w>\d+)x(?P<h>\d+)\+-?\d+\+-?\d+\s+\+(?P<x>-?\d+)\+(?P<y>-?\d+)\s*$")


class Session:
    """A private X display with a window manager and a tray host, and the programs run on it.

    private_home: programs get a fresh HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME
    inside the session's folder (`home`, `config_home`); without it they keep the caller's.
    window_manager: openbox (True), none (False), or the command of another one, which must
    announce itself with _NET_SUPPORTING_WM_CHECK.
    """

    def __init__(self, screen: str = "1024x768x24", window_manager: bool | list[str] = True, tray: bool = True,
                 private_home: bool = True, keep_dir: bool = False):
        self.screen = screen
        self.with_wm = window_manager
        self.with_tray = tray
        self.private_home = private_home
        self.keep_dir = keep_dir or bool(os.environ.get("SCENARA_E2E_KEEP"))
        self.dir = ""
        self.display = ""
        self.home = ""
        self.config_home = ""
        self.runtime_dir = ""
        self.apps: list[App] = []
        self._services: list[tuple[subprocess.Popen, str]] = []  # (process, log name), Xvfb first
        self._logs: list = []

    # ---- life cycle -------------------------------------------------------------------------

    def __enter__(self) -> "Session":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    def start(self) -> "Session":
        self.dir = tempfile.mkdtemp(prefix="scenara-e2e-")
        self.runtime_dir = os.path.join(self.dir, "runtime")
        if self.private_home:
            self.home = os.path.join(self.dir, "home")
            self.config_home = os.path.join(self.home, ".config")
        else:
            self.home = os.environ.get("HOME", "")
            self.config_home = os.environ.get("XDG_CONFIG_HOME", os.path.join(self.home, ".config"))
        for d in (self.runtime_dir, *((self.home, self.config_home) if self.private_home else ())):
            os.makedirs(d, mode=0o700, exist_ok=True)
        try:
            self._start_xvfb()
            if isinstance(self.with_wm, list):
                self._start_window_manager(self.with_wm)
            elif self.with_wm:
                self._start_openbox()
            if self.with_tray:
                self._start_trayer()
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self) -> None:
        """Stops every program and service this session started, newest first; idempotent."""
        for app in reversed(self.apps):
            stop_process(app.proc)
        for proc, _ in reversed(self._services):
            stop_process(proc)
        for f in self._logs:
            f.close()
        self._logs.clear()
        if self.dir and os.path.isdir(self.dir):
            if self.keep_dir:
                print(f"harness: kept {self.dir}", file=sys.stderr)
            else:
                shutil.rmtree(self.dir, ignore_errors=True)

    def pids(self) -> list[int]:
        """Every process this session started, services and programs."""
        return [p.pid for p, _ in self._services] + [a.pid for a in self.apps]

    def _log(self, name: str):
        f = open(os.path.join(self.dir, name), "wb")
        self._logs.append(f)
        return f

    def _spawn(self, argv: list[str], log_name: Optional[str], env: Optional[dict] = None) -> subprocess.Popen:
        out = self._log(log_name) if log_name else None  # None: the caller's stdout and stderr
        return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT if out else None,
                                env=env if env is not None else self.env(), preexec_fn=_die_with_parent)

    def _start_service(self, argv: list[str], log_name: str) -> subprocess.Popen:
        proc = self._spawn(argv, log_name)
        self._services.append((proc, log_name))
        return proc

    def _service_report(self, proc: subprocess.Popen, log_name: str) -> str:
        with open(os.path.join(self.dir, log_name), "rb") as f:
            tail = f.read()[-2000:].decode("utf-8", "replace")
        return f"{proc.args[0]} (pid {proc.pid}, exit {proc.poll()}) said:\n{tail}"

    def _start_xvfb(self) -> None:
        # A display free by its lock file and socket. Xvfb's -displayfd tells when it is ready,
        # and if another run took the display meanwhile, Xvfb exits and we try the next one.
        first = 10 + os.getpid() % 400
        for n in range(first, first + 200):
            if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
                continue
            read_fd, write_fd = os.pipe()
            log_name = f"xvfb-{n}.log"
            proc = subprocess.Popen(
                ["Xvfb", f":{n}", "-screen", "0", self.screen, "-dpi", "96", "-nolisten", "tcp",
                 "-noreset", "-displayfd", str(write_fd)],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._log(log_name),
                pass_fds=(write_fd,), preexec_fn=_die_with_parent)
            os.close(write_fd)
            answer = b""
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and not answer.endswith(b"\n"):
                if select.select([read_fd], [], [], 0.1)[0]:
                    chunk = os.read(read_fd, 16)
                    if not chunk:
                        break
                    answer += chunk
            os.close(read_fd)
            if answer.strip() == str(n).encode():
                self._services.append((proc, log_name))
                self.display = f":{n}"
                return
            stop_process(proc)
        raise RuntimeError("no free X display")

    def _start_openbox(self) -> None:
        rc = os.path.join(self.dir, "openbox-rc.xml")
        with open(rc, "w") as f:
            f.write(OPENBOX_RC)
        proc = self._start_service(["openbox", "--sm-disable", "--config-file", rc], "openbox.log")
        try:
            self.wait_until(lambda: self.root_prop("_NET_SUPPORTING_WM_CHECK") is not None, 10,
                            "openbox to take the screen")
            # Openbox announces itself before it is ready, and a window mapped in between is never
            # managed: wait until it manages a probe window, with a new probe every second.
            for attempt in range(10):
                probe = self._spawn(["xmessage", "-name", "scenara-e2e-probe", "-geometry", "+0+0", "probe"],
                                    f"probe-{attempt}.log")
                try:
                    self.wait_until(lambda: any("scenara-e2e-probe" in (self.prop(w, "WM_CLASS") or "")
                                                for w in self.managed()), 1, "openbox to manage a window")
                    break
                except AssertionError:
                    if attempt == 9:
                        raise
                finally:
                    stop_process(probe)
        except AssertionError as e:
            raise AssertionError(f"{e}; {self._service_report(proc, 'openbox.log')}") from None

    def _start_window_manager(self, argv: list[str]) -> None:
        proc = self._start_service(argv, "window-manager.log")
        try:
            self.wait_until(lambda: self.root_prop("_NET_SUPPORTING_WM_CHECK") is not None or proc.poll() is not None,
                            10, f"{argv[0]} to take the screen")
            if proc.poll() is not None:
                raise AssertionError(f"{argv[0]} ended")
        except AssertionError as e:
            raise AssertionError(f"{e}; {self._service_report(proc, 'window-manager.log')}") from None

    def _start_trayer(self) -> None:
        proc = self._start_service(["trayer", *TRAYER_ARGS], "trayer.log")
        try:
            self.wait_until(lambda: (p := self.tray_panel()) is not None and self.viewable(p.id),
                            10, "trayer's panel to be shown")
        except AssertionError as e:
            raise AssertionError(f"{e}; {self._service_report(proc, 'trayer.log')}") from None
        # Trayer takes the tray selection as it shows its panel; let it finish.
        time.sleep(0.2)

    # ---- programs ---------------------------------------------------------------------------

    def env(self, extra: Optional[dict] = None) -> dict:
        """The environment of a program run in this session."""
        env = dict(os.environ)
        for var in ("WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "DESKTOP_SESSION",
                    "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "QT_QPA_PLATFORMTHEME"):
            env.pop(var, None)
        env.update(
            DISPLAY=self.display,
            XDG_RUNTIME_DIR=self.runtime_dir,
            # No session bus: Qt then uses the XEmbed tray protocol that trayer speaks.
            DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.dir, "no-bus"),
            QT_QPA_PLATFORM="xcb",
        )
        if self.private_home:
            env.update(HOME=self.home, XDG_CONFIG_HOME=self.config_home,
                       XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                       XDG_CACHE_HOME=os.path.join(self.home, ".cache"))
        env.update(extra or {})
        return env

    def launch(self, program: str, args: Iterable[str] = (), env: Optional[dict] = None,
               capture: bool = True) -> App:
        """Starts `program` on this display (environment: env() updated with `env`). Its output
        goes to a log that App.log() reads, or with capture=False to our own stdout."""
        log_name = f"app-{len(self.apps) + 1}.log"
        app = App(self._spawn([program, *args], log_name if capture else None, env=self.env(env)),
                  os.path.join(self.dir, log_name))
        self.apps.append(app)
        return app

    def wait_exit(self, app: App, timeout: float) -> int:
        """The program's exit status once it ends; AssertionError if it runs on past `timeout`."""
        try:
            return app.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"program {app.pid} still running after {timeout:g} s") from None

    # ---- X queries --------------------------------------------------------------------------

    def client(self, argv: list[str]) -> list[str]:
        """The command line that runs an X client on this display (a subclass may run it as
        another user)."""
        return argv

    def x(self, *argv: str, check: bool = True) -> str:
        """Runs an X client (xdotool, xprop, ...) on this display and returns what it printed."""
        r = subprocess.run(self.client(list(argv)), env=self.env(), stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        if check and r.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
        return r.stdout.decode("utf-8", "replace")

    def tree(self) -> list[Window]:
        """Every window below the root, each parent before its children."""
        for attempt in range(20):
            try:
                out = self.x("xwininfo", "-root", "-tree")
                break
            except RuntimeError:
                # A window went away while xwininfo walked the tree: walk it again.
                if attempt == 19:
                    raise
                time.sleep(0.01)
        windows: list[Window] = []
        stack: list[tuple[int, int]] = []  # (indent, id) of the ancestors of the next line
        for line in out.splitlines():
            m = _TREE_LINE.match(line)
            if not m:
                continue
            indent = len(m["indent"])
            while stack and stack[-1][0] >= indent:
                stack.pop()
            wid = int(m["id"], 16)
            windows.append(Window(wid, m["name"], tuple(re.findall(r'"([^"]*)"', m["cls"])),
                                  int(m["x"]), int(m["y"]), int(m["w"]), int(m["h"]),
                                  stack[-1][1] if stack else None, len(stack)))
            stack.append((indent, wid))
        return windows

    def windows(self, name: Optional[str] = None, pid: Optional[int] = None) -> list[Window]:
        """Windows with exactly this title and/or whose _NET_WM_PID is `pid`."""
        found = [w for w in self.tree() if name is None or w.name == name]
        if pid is not None:
            found = [w for w in found if self.pid_of(w.id) == pid]
        return found

    def window_with_role(self, role: str, pid: int) -> Optional[Window]:
        """The window of `pid` whose WM_WINDOW_ROLE is `role`, whatever its title."""
        for w in self.tree():
            if w.depth > 1 or not any("scenara" in c.lower() for c in w.wm_class):
                continue
            if self.prop(w.id, "WM_WINDOW_ROLE") == f'"{role}"' and self.pid_of(w.id) == pid:
                return w
        return None

    def window(self, name: str, pid: Optional[int] = None) -> Optional[Window]:
        found = self.windows(name, pid)
        return found[0] if found else None

    def prop(self, wid: int, name: str) -> Optional[str]:
        """A window property's value as xprop prints it, or None when it is not set."""
        return self._prop_value(self.x("xprop", "-id", hex(wid), "-notype", name, check=False), name)

    def root_prop(self, name: str) -> Optional[str]:
        return self._prop_value(self.x("xprop", "-root", "-notype", name, check=False), name)

    @staticmethod
    def _prop_value(out: str, name: str) -> Optional[str]:
        line = out.strip()
        if not line.startswith(name) or line.endswith("not found.") or "no such atom" in line:
            return None
        return line[len(name):].lstrip(" =:").strip()

    def pid_of(self, wid: int) -> Optional[int]:
        value = self.prop(wid, "_NET_WM_PID")
        return int(value) if value and value.isdigit() else None

    def state(self, wid: int) -> WindowState:
        """WindowGone if there is no such window (any more)."""
        # xwininfo walks up to the root to compute the absolute position; when the window
        # manager destroys a frame meanwhile (while minimising, say), that walk fails once. Only
        # a failure that repeats means the window itself is gone.
        for attempt in range(5):
            r = subprocess.run(self.client(["xwininfo", "-id", hex(wid)]), env=self.env(), stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, timeout=30)
            if r.returncode == 0:
                break
            time.sleep(0.02 * (attempt + 1))
        else:
            raise WindowGone(f"window {hex(wid)}: {r.stderr.strip()}")
        out = r.stdout

        def field(label: str) -> str:
            m = re.search(rf"^\s*{label}:\s*(.*)$", out, re.M)
            return m.group(1).strip() if m else ""

        map_state = field("Map State")
        return WindowState(mapped=map_state != "IsUnMapped", viewable=map_state == "IsViewable",
                           override_redirect=field("Override Redirect State") == "yes",
                           x=int(field("Absolute upper-left X")), y=int(field("Absolute upper-left Y")),
                           width=int(field("Width")), height=int(field("Height")))

    def viewable(self, wid: int) -> bool:
        """Whether the window exists and is shown (it and all its ancestors are mapped)."""
        try:
            return self.state(wid).viewable
        except WindowGone:
            return False

    def managed(self) -> list[int]:
        """The windows the window manager manages, bottom to top (_NET_CLIENT_LIST_STACKING)."""
        return [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", self.root_prop("_NET_CLIENT_LIST_STACKING") or "")]

    def wm_state(self, wid: int) -> Optional[str]:
        """ICCCM WM_STATE: "Normal", "Iconic", "Withdrawn", or None when absent."""
        m = re.search(r"window state:\s*(\w+)", self.x("xprop", "-id", hex(wid), "WM_STATE", check=False))
        return m.group(1) if m else None

    def net_wm_state(self, wid: int) -> set[str]:
        return set(re.findall(r"_NET_WM_STATE_\w+", self.prop(wid, "_NET_WM_STATE") or ""))

    def in_taskbar(self, wid: int) -> bool:
        """Whether a taskbar would list this window, by the rules taskbars follow: managed, not
        skipping the taskbar, and a normal window or dialog."""
        if wid not in self.managed() or "_NET_WM_STATE_SKIP_TASKBAR" in self.net_wm_state(wid):
            return False
        # The first type listed is the one the window asks for; the rest are fall-backs.
        types = re.findall(r"_NET_WM_WINDOW_TYPE_\w+", self.prop(wid, "_NET_WM_WINDOW_TYPE") or "")
        return (types or ["_NET_WM_WINDOW_TYPE_NORMAL"])[0] in ("_NET_WM_WINDOW_TYPE_NORMAL",
                                                               "_NET_WM_WINDOW_TYPE_DIALOG")

    def active_window(self) -> Optional[int]:
        m = re.search(r"0x[0-9a-f]+", self.root_prop("_NET_ACTIVE_WINDOW") or "")
        return int(m.group(0), 16) if m else None

    def popups(self, pid: int) -> list[Window]:
        """The shown override-redirect windows of `pid` (menus, tooltips), its tray icon aside."""
        tree = self.tree()
        embedded = {w.id for w in self._embedded(tree)}
        result = []
        for w in tree:
            if w.depth != 0 or w.id in embedded or w.width <= 1 or w.height <= 1 or self.pid_of(w.id) != pid:
                continue
            try:
                st = self.state(w.id)
            except WindowGone:
                continue
            if st.viewable and st.override_redirect:
                result.append(w)
        return result

    # ---- the tray ---------------------------------------------------------------------------

    @staticmethod
    def _panel(tree: list[Window]) -> Optional[Window]:
        return next((w for w in tree if w.name == "panel" and w.wm_class[-1:] == ("trayer",)), None)

    def _embedded(self, tree: list[Window]) -> list[Window]:
        panel = self._panel(tree)
        if panel is None:
            return []
        sockets = {w.id for w in tree if w.parent == panel.id}
        return sorted((w for w in tree if w.parent in sockets), key=lambda w: w.x)

    def tray_panel(self) -> Optional[Window]:
        """Trayer's panel window."""
        return self._panel(self.tree())

    def tray_icons(self) -> list[Window]:
        """The client windows embedded in trayer's panel, left to right."""
        return self._embedded(self.tree())

    def tray_icon(self, app: App) -> Optional[Window]:
        """The icon of `app` embedded in the tray and shown, or None."""
        for w in self.tray_icons():
            try:
                if self.pid_of(w.id) == app.pid and self.state(w.id).viewable:
                    return w
            except WindowGone:
                pass
        return None

    def wait_tray_icon(self, app: App, timeout: float, settle: float = 0.3) -> Window:
        """The icon of `app` once it is embedded and has kept its place for `settle` seconds
        (the tray host lays its icons out again after embedding one)."""
        deadline = time.monotonic() + timeout
        icon = self.wait_until(lambda: self.tray_icon(app), timeout, "the tray icon to be embedded")
        since = time.monotonic()
        while time.monotonic() - since < settle:
            if time.monotonic() > deadline:
                raise AssertionError(f"the tray icon still moves after {timeout:g} s")
            time.sleep(0.05)
            now = self.tray_icon(app)
            if now is None or now.rect != icon.rect:
                icon, since = now or icon, time.monotonic()
        return icon

    # ---- pictures ---------------------------------------------------------------------------

    def screenshot(self, rect: Optional[tuple[int, int, int, int]] = None) -> Image:
        """The screen's pixels, or those of `rect` = (x, y, width, height)."""
        r = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"], env=self.env(),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30, check=True)
        image = Image.from_ppm(r.stdout)
        return image.crop(*rect) if rect else image

    def save_screenshot(self, path: str) -> None:
        """A PNG of the screen, for a person to look at."""
        self.x("import", "-silent", "-window", "root", path)

    # ---- input ------------------------------------------------------------------------------

    def click(self, x: int, y: int, button: int = 1, repeat: int = 1) -> None:
        """Moves the pointer to (x, y) and clicks `button` `repeat` times (2: a double click)."""
        self.x("xdotool", "mousemove", str(x), str(y))
        self.x("xdotool", "click", "--repeat", str(repeat), "--delay", "80", str(button))

    def key(self, *keys: str) -> None:
        """Presses keys (xdotool names: Down, Return, alt+F4, a) in the focused window."""
        for k in keys:
            self.x("xdotool", "key", k)
            time.sleep(0.05)

    def minimize(self, wid: int) -> None:
        """Asks the window manager to minimise the window, as its title bar button does."""
        self.x("xdotool", "windowminimize", str(wid))

    # ---- waiting ----------------------------------------------------------------------------

    @staticmethod
    def wait_until(condition: Callable[[], T], timeout: float, what: str, interval: float = 0.05) -> T:
        """Polls `condition` until it returns a true value, and returns that; AssertionError
        naming `what` after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() >= deadline:
                raise AssertionError(f"timed out after {timeout:g} s waiting for {what}")
            time.sleep(interval)


def main() -> int:
    parser = argparse.ArgumentParser(description="Run a program on a private X display with openbox and trayer.")
    parser.add_argument("--private-home", action="store_true", help="give the program a temporary HOME")
    parser.add_argument("program")
    parser.add_argument("args", nargs=argparse.REMAINDER)
    opts = parser.parse_args()
    # Ctrl-C, a closed terminal or a kill end the program and everything started for it. (A
    # shell starts a background job with SIGINT ignored; Ctrl-C is meant here all the same.)
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    with Session(private_home=opts.private_home) as s:
        app = s.launch(opts.program, opts.args, capture=False)
        print(f"{os.path.basename(opts.program)} runs on the virtual display {s.display} (pid {app.pid}).\n"
              f"  Look at it:      DISPLAY={s.display} import -window root shot.png", flush=True)
        try:
            try:
                s.wait_until(lambda: s.tray_icon(app) or not app.running(), 10, "the tray icon")
                if app.running():
                    x, y = s.wait_tray_icon(app, 5).center
                    print(f"  Click its icon:  DISPLAY={s.display} xdotool mousemove {x} {y} click 1"
                          f"   (click 3: its menu)", flush=True)
            except AssertionError:
                print("  (it shows no tray icon)", flush=True)
            print("  Stop it:         Ctrl-C here", flush=True)
            return app.proc.wait()
        except KeyboardInterrupt:
            return 130


if __name__ == "__main__":
    sys.exit(main())
