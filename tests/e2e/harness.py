"""Drive a desktop program on a private X display, as a user would.

A Session starts Xvfb on a free display, the openbox window manager and the trayer tray host,
each in a temporary folder that also holds the program's HOME and XDG_CONFIG_HOME. It launches
programs there, finds their windows, reads pixels from screenshots and sends mouse clicks and
keys with xdotool. It stops only the processes it started, by their process id, whatever happens
(use it as a context manager), and the processes it starts also die with the process that runs
it, should that be killed.

    with Session() as s:
        app = s.launch("build/bin/scenara")
        icon = s.wait_until(lambda: s.tray_icon(app), 3, "the tray icon")
        s.click(*icon.center)

Needs: Xvfb, openbox, trayer, xdotool, xwininfo and xprop (x11-utils), import (imagemagick).
"""

from __future__ import annotations

import ctypes
import dataclasses
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from typing import Callable, Iterable, Optional, TypeVar

T = TypeVar("T")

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

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent() -> None:
    # Runs in the child between fork and exec: a harness killed by a time-out must not leave
    # an X server behind.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def _stop_process(proc: subprocess.Popen, grace: float = 5.0) -> None:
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
        pass


@dataclasses.dataclass(frozen=True)
class Window:
    """One X window as xwininfo reports it; x and y are absolute (root) coordinates."""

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
    """What xwininfo -id says of a window beyond the tree: its mapping and override flag."""

    mapped: bool
    viewable: bool
    override_redirect: bool
    x: int
    y: int
    width: int
    height: int


class Image:
    """An RGB picture: `pixel(x, y)` is an (r, g, b) tuple of 0..255."""

    def __init__(self, width: int, height: int, data: bytes):
        self.width, self.height, self.data = width, height, data

    @classmethod
    def from_ppm(cls, blob: bytes) -> "Image":
        tokens: list[bytes] = []
        pos = 0
        while len(tokens) < 4:
            while blob[pos : pos + 1].isspace():
                pos += 1
            if blob[pos : pos + 1] == b"#":
                pos = blob.index(b"\n", pos) + 1
                continue
            end = pos
            while not blob[end : end + 1].isspace():
                end += 1
            tokens.append(blob[pos:end])
            pos = end
        magic, width, height, maxval = tokens[0], int(tokens[1]), int(tokens[2]), int(tokens[3])
        if magic != b"P6" or maxval != 255:
            raise ValueError(f"unsupported PPM: {magic!r} maxval {maxval}")
        data = blob[pos + 1 : pos + 1 + width * height * 3]
        if len(data) != width * height * 3:
            raise ValueError("truncated PPM")
        return cls(width, height, data)

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def crop(self, x: int, y: int, width: int, height: int) -> "Image":
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + width, self.width), min(y + height, self.height)
        rows = [self.data[(r * self.width + x0) * 3 : (r * self.width + x1) * 3] for r in range(y0, y1)]
        return Image(max(x1 - x0, 0), max(y1 - y0, 0), b"".join(rows))

    def pixels(self) -> Iterable[tuple[int, int, int]]:
        d = self.data
        return (tuple(d[i : i + 3]) for i in range(0, len(d), 3))  # type: ignore[misc]

    def fraction(self, predicate: Callable[[tuple[int, int, int]], bool]) -> float:
        """The share of pixels for which `predicate` holds (0 for an empty image)."""
        total = self.width * self.height
        return sum(1 for p in self.pixels() if predicate(p)) / total if total else 0.0

    def differing_rows(self, other: "Image", threshold: int = 24) -> list[int]:
        """Rows where some pixel differs from `other` (same size) by more than `threshold`."""
        rows = []
        stride = self.width * 3
        for r in range(min(self.height, other.height)):
            a = self.data[r * stride : (r + 1) * stride]
            b = other.data[r * stride : (r + 1) * stride]
            if a != b and any(abs(p - q) > threshold for p, q in zip(a, b)):
                rows.append(r)
        return rows

    def save_ppm(self, path: str) -> None:
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height) + self.data)


def is_light_grey(p: tuple[int, int, int]) -> bool:
    return max(p) - min(p) <= 12 and 165 <= min(p) and max(p) <= 210


def is_dark(p: tuple[int, int, int]) -> bool:
    return max(p) <= 100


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
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")


_TREE_LINE = re.compile(
    r"^(?P<indent>\s*)(?P<id>0x[0-9a-f]+) (?:\"(?P<name>.*)\"|\(has no name\)): \((?P<cls>.*)\)"
    r"\s+(?P<w>\d+)x(?P<h>\d+)\+-?\d+\+-?\d+\s+\+(?P<x>-?\d+)\+(?P<y>-?\d+)\s*$"
)


class Session:
    """A private X display with a window manager and a tray host, and the programs run on it."""

    def __init__(
        self,
        screen: str = "1024x768x24",
        window_manager: bool = True,
        tray: bool = True,
        keep_dir: bool = False,
    ):
        self.screen = screen
        self.with_wm = window_manager
        self.with_tray = tray
        self.keep_dir = keep_dir or bool(os.environ.get("SCENARA_E2E_KEEP"))
        self.dir = ""
        self.display = ""
        self.home = ""
        self.config_home = ""
        self.apps: list[App] = []
        self._services: list[subprocess.Popen] = []  # Xvfb first, stopped last
        self._logs: list = []

    # ---- life cycle -------------------------------------------------------------------------

    def __enter__(self) -> "Session":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    def start(self) -> "Session":
        self.dir = tempfile.mkdtemp(prefix="scenara-e2e-")
        self.home = os.path.join(self.dir, "home")
        self.config_home = os.path.join(self.home, ".config")
        self.runtime_dir = os.path.join(self.dir, "runtime")
        for d in (self.home, self.config_home, self.runtime_dir):
            os.makedirs(d, mode=0o700, exist_ok=True)
        try:
            self._start_xvfb()
            if self.with_wm:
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
            _stop_process(app.proc)
        for proc in reversed(self._services):
            _stop_process(proc)
        self._services.clear()
        for f in self._logs:
            f.close()
        self._logs.clear()
        if self.dir and not self.keep_dir:
            shutil.rmtree(self.dir, ignore_errors=True)
        elif self.dir:
            print(f"harness: kept {self.dir}", file=sys.stderr)

    def _log(self, name: str):
        log = open(os.path.join(self.dir, name), "wb")
        self._logs.append(log)
        return log

    def _spawn(self, argv: list[str], log_name: str, env: Optional[dict] = None, **kw) -> subprocess.Popen:
        return subprocess.Popen(
            argv,
            stdin=subprocess.DEVNULL,
            stdout=self._log(log_name),
            stderr=subprocess.STDOUT,
            env=env if env is not None else self.env(),
            preexec_fn=_die_with_parent,
            **kw,
        )

    def _start_xvfb(self) -> None:
        # A free display by its lock file and socket; Xvfb's -displayfd says when it is ready,
        # and a display taken meanwhile by another run makes Xvfb exit, so we try the next one.
        first = 10 + os.getpid() % 400
        for n in range(first, first + 200):
            if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
                continue
            read_fd, write_fd = os.pipe()
            proc = subprocess.Popen(
                ["Xvfb", f":{n}", "-screen", "0", self.screen, "-dpi", "96", "-nolisten", "tcp",
                 "-noreset", "-displayfd", str(write_fd)],
                stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL,
                stderr=self._log(f"xvfb-{n}.log"),
                pass_fds=(write_fd,),
                preexec_fn=_die_with_parent,
            )
            os.close(write_fd)
            answer = b""
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and not answer.endswith(b"\n"):
                ready, _, _ = select.select([read_fd], [], [], 0.1)
                if ready:
                    chunk = os.read(read_fd, 16)
                    if not chunk:
                        break
                    answer += chunk
            os.close(read_fd)
            if answer.strip() == str(n).encode():
                self._services.append(proc)
                self.display = f":{n}"
                return
            _stop_process(proc)
        raise RuntimeError("no free X display found")

    def _start_openbox(self) -> None:
        rc = os.path.join(self.dir, "openbox-rc.xml")
        with open(rc, "w") as f:
            f.write(OPENBOX_RC)
        self._services.append(self._spawn(["openbox", "--sm-disable", "--config-file", rc], "openbox.log"))
        self.wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                        10, "openbox to manage the screen")

    def _start_trayer(self) -> None:
        self._services.append(self._spawn(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
             "--height", "32", "--transparent", "false", "--tint", "0xffffff", "--SetDockType", "true",
             "--SetPartialStrut", "true", "--expand", "false"],
            "trayer.log"))
        self.wait_until(lambda: self.tray_panel() is not None and self.state(self.tray_panel().id).viewable,
                        10, "trayer's panel to be shown")
        # Give trayer a moment to own the tray selection after it maps its panel.
        time.sleep(0.2)

    # ---- programs ---------------------------------------------------------------------------

    def env(self, extra: Optional[dict] = None) -> dict:
        """The environment of a program run in this session: its display, a private HOME."""
        env = dict(os.environ)
        for var in ("WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "DESKTOP_SESSION",
                    "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "QT_QPA_PLATFORMTHEME"):
            env.pop(var, None)
        env.update(
            DISPLAY=self.display,
            HOME=self.home,
            XDG_CONFIG_HOME=self.config_home,
            XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
            XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
            XDG_RUNTIME_DIR=self.runtime_dir,
            # No session bus: Qt then uses the XEmbed tray protocol that trayer speaks.
            DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.dir, "no-bus"),
            QT_QPA_PLATFORM="xcb",
        )
        env.update(extra or {})
        return env

    def launch(self, program: str, args: Iterable[str] = (), env: Optional[dict] = None) -> App:
        """Starts `program` on this display with the session's HOME; stopped by stop()."""
        name = f"app-{len(self.apps) + 1}.log"
        proc = self._spawn([program, *args], name, env=self.env(env))
        app = App(proc, os.path.join(self.dir, name))
        self.apps.append(app)
        return app

    # ---- X queries --------------------------------------------------------------------------

    def x(self, *argv: str, check: bool = True) -> str:
        """Runs an X client (xdotool, xprop, ...) on this display and returns its output."""
        r = subprocess.run(argv, env=self.env(), stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=30)
        if check and r.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
        return r.stdout.decode("utf-8", "replace")

    def tree(self) -> list[Window]:
        """Every window below the root, parents before children."""
        out = self.x("xwininfo", "-root", "-tree")
        windows: list[Window] = []
        stack: list[tuple[int, int]] = []  # (indent, id)
        for line in out.splitlines():
            m = _TREE_LINE.match(line)
            if not m:
                continue
            indent = len(m["indent"])
            while stack and stack[-1][0] >= indent:
                stack.pop()
            cls = tuple(re.findall(r'"([^"]*)"', m["cls"]))
            wid = int(m["id"], 16)
            windows.append(Window(wid, m["name"], cls, int(m["x"]), int(m["y"]), int(m["w"]), int(m["h"]),
                                  stack[-1][1] if stack else None, len(stack)))
            stack.append((indent, wid))
        return windows

    def windows(self, name: Optional[str] = None, pid: Optional[int] = None) -> list[Window]:
        """Windows with exactly this title and/or whose _NET_WM_PID is `pid`."""
        found = [w for w in self.tree() if name is None or w.name == name]
        if pid is not None:
            found = [w for w in found if self.pid_of(w.id) == pid]
        return found

    def window(self, name: str, pid: Optional[int] = None) -> Optional[Window]:
        found = self.windows(name, pid)
        return found[0] if found else None

    def prop(self, wid: int, name: str) -> Optional[str]:
        """A window property as xprop prints its value, or None when it is not set."""
        out = self.x("xprop", "-id", hex(wid), "-notype", name, check=False)
        line = out.strip()
        if not line.startswith(name) or "not found" in line or "no such atom" in line:
            return None
        return line[len(name):].lstrip(" =:").strip()

    def root_prop(self, name: str) -> Optional[str]:
        line = self.x("xprop", "-root", "-notype", name, check=False).strip()
        if not line.startswith(name) or "not found" in line:
            return None
        return line[len(name):].lstrip(" =:").strip()

    def pid_of(self, wid: int) -> Optional[int]:
        value = self.prop(wid, "_NET_WM_PID")
        return int(value) if value and value.isdigit() else None

    def state(self, wid: int) -> WindowState:
        out = self.x("xwininfo", "-id", hex(wid))

        def field(label: str) -> str:
            m = re.search(rf"^\s*{label}:\s*(.*)$", out, re.M)
            return m.group(1).strip() if m else ""

        map_state = field("Map State")
        return WindowState(
            mapped=map_state != "IsUnMapped",
            viewable=map_state == "IsViewable",
            override_redirect=field("Override Redirect State") == "yes",
            x=int(field("Absolute upper-left X")),
            y=int(field("Absolute upper-left Y")),
            width=int(field("Width")),
            height=int(field("Height")),
        )

    def managed(self) -> list[int]:
        """The windows the window manager manages (_NET_CLIENT_LIST), bottom to top."""
        value = self.root_prop("_NET_CLIENT_LIST_STACKING") or ""
        return [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", value)]

    def wm_state(self, wid: int) -> Optional[str]:
        """ICCCM WM_STATE: "Normal", "Iconic", "Withdrawn" or None when absent."""
        out = self.x("xprop", "-id", hex(wid), "WM_STATE", check=False)
        m = re.search(r"window state:\s*(\w+)", out)
        return m.group(1) if m else None

    def net_wm_state(self, wid: int) -> set[str]:
        return set(re.findall(r"_NET_WM_STATE_\w+", self.prop(wid, "_NET_WM_STATE") or ""))

    def in_taskbar(self, wid: int) -> bool:
        """Whether a taskbar would list this managed window (EWMH rules taskbars follow)."""
        if wid not in self.managed() or "_NET_WM_STATE_SKIP_TASKBAR" in self.net_wm_state(wid):
            return False
        types = self.prop(wid, "_NET_WM_WINDOW_TYPE") or "_NET_WM_WINDOW_TYPE_NORMAL"
        return any(t in types for t in ("_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG"))

    def active_window(self) -> Optional[int]:
        m = re.search(r"0x[0-9a-f]+", self.root_prop("_NET_ACTIVE_WINDOW") or "")
        return int(m.group(0), 16) if m else None

    def popups(self, pid: int) -> list[Window]:
        """Shown override-redirect windows of `pid` (menus, tooltips), the tray icon excluded."""
        panel = self.tray_panel()
        embedded = {w.id for w in self.tray_icons()} if panel else set()
        result = []
        for w in self.tree():
            if w.depth != 0 or w.id in embedded or w.width <= 1 or w.height <= 1:
                continue
            if self.pid_of(w.id) != pid:
                continue
            st = self.state(w.id)
            if st.viewable and st.override_redirect:
                result.append(w)
        return result

    # ---- the tray ---------------------------------------------------------------------------

    def tray_panel(self) -> Optional[Window]:
        for w in self.tree():
            if w.name == "panel" and w.wm_class[-1:] == ("trayer",):
                return w
        return None

    def tray_icons(self) -> list[Window]:
        """The client windows embedded in trayer's panel, left to right."""
        tree = self.tree()
        panel = next((w for w in tree if w.name == "panel" and w.wm_class[-1:] == ("trayer",)), None)
        if panel is None:
            return []
        sockets = {w.id for w in tree if w.parent == panel.id}
        return sorted((w for w in tree if w.parent in sockets), key=lambda w: w.x)

    def tray_icon(self, app: App) -> Optional[Window]:
        """The icon of `app` embedded in the tray and shown, or None."""
        for w in self.tray_icons():
            if self.pid_of(w.id) == app.pid and self.state(w.id).viewable:
                return w
        return None

    # ---- pictures ---------------------------------------------------------------------------

    def screenshot(self, rect: Optional[tuple[int, int, int, int]] = None) -> Image:
        """The screen's pixels, or those of `rect` = (x, y, width, height)."""
        r = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"],
                           env=self.env(), stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                           check=True)
        image = Image.from_ppm(r.stdout)
        return image.crop(*rect) if rect else image

    def save_screenshot(self, path: str) -> None:
        """A PNG of the screen, for a person to look at."""
        self.x("import", "-silent", "-window", "root", path)

    # ---- input ------------------------------------------------------------------------------

    def click(self, x: int, y: int, button: int = 1, repeat: int = 1) -> None:
        self.x("xdotool", "mousemove", "--sync", str(x), str(y))
        self.x("xdotool", "click", "--repeat", str(repeat), "--delay", "80", str(button))

    def key(self, *keys: str) -> None:
        """Presses keys (xdotool names: Down, Return, alt+F4, a) in the focused window."""
        for k in keys:
            self.x("xdotool", "key", k)
            time.sleep(0.05)

    def minimize(self, wid: int) -> None:
        self.x("xdotool", "windowminimize", str(wid))

    # ---- waiting ----------------------------------------------------------------------------

    @staticmethod
    def wait_until(condition: Callable[[], T], timeout: float, what: str, interval: float = 0.05) -> T:
        """Polls `condition` until it returns a true value, which it returns; AssertionError
        naming `what` after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() >= deadline:
                raise AssertionError(f"timed out after {timeout:g} s waiting for {what}")
            time.sleep(interval)

    def wait_exit(self, app: App, timeout: float) -> int:
        try:
            return app.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"program {app.pid} still running after {timeout:g} s") from None
