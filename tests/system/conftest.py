"""Fixtures for the tests that run real programs (the Orvel executable, test shells) on a display.

Everything these fixtures start runs inside one private network namespace, so nothing a test
starts can reach another machine (the app's default ping target is a public address):

  netns      session  the namespace (only loopback, up). `netns.cmd(argv)` wraps an argv to run
                      inside it; `netns.peer()` adds a veth link to a second namespace whose
                      address (PEER_ADDR) answers pings.
  display    session  Xvfb (-displayfd, 1920x1080) with openbox, inside the namespace. `.env`
                      holds DISPLAY; `start_display(netns, ...)` makes another one.
  dirs       function fresh HOME and XDG folders; `dirs.settings` is Orvel's settings.json.
  launch     function `launch(binary=ORVEL, env=..., wait=True)` starts a program on `display`
                      with `dirs` and (by default) waits until its window "Orvel" is mapped;
                      returns a Running (pid, wid, log, stop()). Every program it started is
                      stopped at teardown, by its pid, and so is the session bus each one got.

`font_display(netns, dpi)` makes a display with an Xft.dpi resource, and `XSettings(display, ...)`
runs a settings daemon on one, for the tests at the font settings of FONT_SETTINGS.

Each program gets a session bus of its own (`start_program`): without one, GLib would autolaunch
a bus for the display and the web view an accessibility bus, which outlive the program. That bus
activates no services, so nothing it carries starts further daemons.

The X helpers (`xprop`, `geometry`, `window_state`, `screenshot`, `start_compositor`, ...) run
inside the namespace too. The build folder comes from ORVEL_BUILD (default: <repo>/build).
"""

from __future__ import annotations

import os
import re
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("ORVEL_BUILD", REPO / "build"))
ORVEL = BUILD / "core/src/app/orvel"
TITLE = "Orvel"
IDENTIFIER = "io.orvel.app"
LOCAL_ADDR, PEER_ADDR = "10.213.0.1", "10.213.0.2"


def wait_for(predicate, timeout=30.0, interval=0.05, what="condition"):
    """Polls `predicate` until it returns something truthy, which is returned; fails on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            pytest.fail(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def stop_process(proc: subprocess.Popen, grace=5.0, group=False):
    """Ends a process we started: SIGTERM, then SIGKILL after `grace`. With `group`, also ends
    what is left of the process group it leads (it was started with start_new_session)."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if group:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass


class NetNs:
    """A private network namespace held open by a sleeping process we own."""

    def __init__(self):
        self._holders = []
        self.pid = self._hold(
            "ip link set lo up && sysctl -qw net.ipv4.ping_group_range='0 2147483647'")
        self._peer_pid = None

    def _hold(self, setup):
        proc = subprocess.Popen(
            ["unshare", "-n", "--", "sh", "-c", f"{setup} && echo ready && exec sleep infinity"],
            stdout=subprocess.PIPE, text=True)
        self._holders.append(proc)
        if proc.stdout.readline().strip() != "ready":
            pytest.fail("could not set up a network namespace (needs root and unshare)")
        return proc.pid

    def cmd(self, argv, pid=None):
        """`argv` wrapped to run inside the namespace (nsenter execs it: same pid)."""
        return ["nsenter", f"--net=/proc/{pid or self.pid}/ns/net", "--", *map(str, argv)]

    def run(self, argv, **kw):
        kw.setdefault("check", True)
        kw.setdefault("capture_output", True)
        kw.setdefault("text", True)
        return subprocess.run(self.cmd(argv), **kw)

    def peer(self):
        """Links the namespace to a second one at PEER_ADDR (which answers pings); returns it."""
        if self._peer_pid is None:
            self._peer_pid = self._hold("ip link set lo up")
            for argv in (["ip", "link", "add", "orv0", "type", "veth", "peer", "name", "orv1",
                          "netns", str(self._peer_pid)],
                         ["ip", "addr", "add", f"{LOCAL_ADDR}/24", "dev", "orv0"],
                         ["ip", "link", "set", "orv0", "up"]):
                self.run(argv)
            for argv in (["ip", "addr", "add", f"{PEER_ADDR}/24", "dev", "orv1"],
                         ["ip", "link", "set", "orv1", "up"]):
                subprocess.run(self.cmd(argv, self._peer_pid), check=True)
        return PEER_ADDR

    def close(self):
        for proc in reversed(self._holders):
            stop_process(proc)


class Display:
    """An Xvfb server (and optionally openbox) running inside a namespace; `args` go to Xvfb."""

    def __init__(self, netns: NetNs, size="1920x1080", wm=True, args=()):
        self.netns = netns
        self.size = tuple(int(v) for v in size.split("x"))
        read_end, write_end = os.pipe()
        # Only the namespace's own abstract socket: a socket file in /tmp/.X11-unix is shared by
        # every namespace, so X clients of other test runs could reach this display through it.
        self.xvfb = subprocess.Popen(
            netns.cmd(["Xvfb", "-displayfd", write_end, "-screen", "0", f"{size}x24",
                       "-nolisten", "tcp", "-nolisten", "unix", "-noreset", *args]),
            pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as r:
            number = r.readline().strip()
        if not number.isdigit():
            stop_process(self.xvfb)
            pytest.fail("Xvfb did not start")
        self.name = f":{number}"
        self.env = {"DISPLAY": self.name}
        self.wm = None
        if wm:
            self.wm = subprocess.Popen(netns.cmd(["openbox", "--sm-disable"]),
                                       env=self._env(), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            wait_for(lambda: "window id" in self.x(["xprop", "-root",
                                                    "_NET_SUPPORTING_WM_CHECK"], check=False),
                     what="openbox")

    def _env(self, extra=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("WAYLAND", "XDG_SESSION"))}
        env.update(self.env)
        env.update(extra or {})
        return env

    def x(self, argv, check=True):
        """Runs an X client on this display inside the namespace; returns its stdout."""
        res = subprocess.run(self.netns.cmd(argv), env=self._env(), capture_output=True, text=True)
        if check and res.returncode != 0:
            raise AssertionError(f"{argv[0]} failed: {res.stderr.strip()}")
        return res.stdout

    def close(self):
        if self.wm:
            stop_process(self.wm)
        stop_process(self.xvfb)


def start_display(netns, size="1920x1080", wm=True, args=()) -> Display:
    """`args` go to Xvfb, e.g. ("-extension", "X-Resource") for a server without it."""
    return Display(netns, size, wm, args)


# Font settings as desktops set them: the display's Xft.dpi resource (None: not set), the
# program's environment, and the window scale that comes with them.
FONT_SETTINGS = {
    "96 dpi": (96, {}, 1),
    "120 dpi": (120, {}, 1),
    "144 dpi": (144, {}, 1),
    "192 dpi": (192, {}, 1),
    "text scale 0.5": (None, {"GDK_DPI_SCALE": "0.5"}, 1),
    "text scale 1.5": (None, {"GDK_DPI_SCALE": "1.5"}, 1),
    "window scale 2": (None, {"GDK_SCALE": "2"}, 2),
    "window scale 2, text scale 0.5": (None, {"GDK_SCALE": "2", "GDK_DPI_SCALE": "0.5"}, 2),
    "window scale 2 at 192 dpi": (192, {"GDK_SCALE": "2"}, 2),
}


def font_display(netns, dpi) -> Display:
    """A display of its own, room for the window at scale 2, with `dpi` as its Xft.dpi resource
    (what `xrdb -merge` sets), which programs read when they connect."""
    display = start_display(netns, size="2560x1440")
    if dpi:
        display.x(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                   f"Xft.dpi:\t{dpi}\n"])
    return display


class XSettings:
    """A settings daemon on `display` (xsettings.py) publishing integer `settings`."""

    def __init__(self, display: Display, settings: dict[str, int]):
        self.proc = subprocess.Popen(
            display.netns.cmd(["/usr/bin/python3", Path(__file__).with_name("xsettings.py"),
                               *(f"{k}={v}" for k, v in settings.items())]),
            env=display._env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            self.close()
            pytest.fail("the settings daemon did not start")

    def set(self, name: str, value: int):
        """Changes one setting; returns once the change is on the display."""
        self.proc.stdin.write(f"{name} {value}\n")
        self.proc.stdin.flush()
        assert self.proc.stdout.readline().strip() == "ok"

    def close(self):
        self.proc.stdin.close()
        stop_process(self.proc)
        self.proc.stdout.close()


class Dirs:
    """A fresh home with its XDG folders, so runs share no settings or web-view storage."""

    def __init__(self, root: Path):
        self.home = root / "home"
        self.data = root / "data"
        self.runtime = root / "runtime"
        for p in (self.home, self.data, self.runtime):
            p.mkdir(parents=True)
        self.runtime.chmod(0o700)
        self.folder = self.data / IDENTIFIER
        self.settings = self.folder / "settings.json"
        self.env = {"HOME": str(self.home), "XDG_DATA_HOME": str(self.data),
                    "XDG_CONFIG_HOME": str(root / "config"), "XDG_CACHE_HOME": str(root / "cache"),
                    "XDG_RUNTIME_DIR": str(self.runtime)}

    def write_settings(self, text: str):
        self.folder.mkdir(parents=True, exist_ok=True)
        self.settings.write_text(text)


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    """A private session bus inside the namespace, listening in `folder`. No service directories:
    a name nobody owns fails at once instead of starting a daemon (the accessibility bus, ...)."""

    def __init__(self, netns: NetNs, folder: Path):
        config = folder / "session-bus.conf"
        config.write_text(BUS_CONFIG.format(folder=folder))
        with open(folder / "session-bus.log", "ab") as log:
            self.proc = subprocess.Popen(
                netns.cmd(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"]),
                stdout=subprocess.PIPE, stderr=log, stdin=subprocess.DEVNULL, text=True,
                start_new_session=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            self.close()
            pytest.fail("dbus-daemon did not start")
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def close(self):
        stop_process(self.proc, group=True)
        self.proc.stdout.close()


class Running:
    """A program started by `start_program`. `wid` is its "Orvel" window (decimal X id) once
    found; `started_at` the monotonic time just before it was started."""

    def __init__(self, proc, display, log, bus=None, started_at=None):
        self.proc, self.display, self.log, self.wid = proc, display, log, None
        self.bus, self.started_at = bus, started_at

    @property
    def pid(self):
        return self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def output(self):
        return self.log.read_text(errors="replace") if self.log.exists() else ""

    def find_window(self, timeout=60.0):
        """Waits until the process maps its window titled "Orvel"; returns its id."""
        def found():
            if not self.alive():
                pytest.fail(f"exited with {self.proc.returncode} before its window showed:\n"
                            + self.output())
            ids = self.display.x(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                  self.pid, "--name", f"^{TITLE}$"], check=False).split()
            return ids[0] if ids else None
        self.wid = wait_for(found, timeout, 0.1, f"the window {TITLE!r}")
        return self.wid

    def wait_exit(self, timeout=30.0):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            pytest.fail(f"still running {timeout}s later:\n" + self.output())

    def stop(self):
        stop_process(self.proc, group=True)
        if self.bus:
            self.bus.close()


def start_program(netns, display, dirs, binary, log, env=None, args=()) -> Running:
    """Starts `binary` on `display` inside the namespace with the folders of `dirs` and a session
    bus of its own, its output going to `log`. Running.stop() ends both."""
    bus = SessionBus(netns, dirs.runtime)
    try:
        # The machine's own system bus stays out of reach unless a test gives a private one.
        no_system_bus = {"DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={dirs.runtime}/no-system-bus"}
        full_env = display._env({**dirs.env, **bus.env, **no_system_bus, "NO_AT_BRIDGE": "1", **(env or {})})
        with open(log, "wb") as out:
            started_at = time.monotonic()
            proc = subprocess.Popen(netns.cmd([binary, *args]), env=full_env, stdout=out,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                    start_new_session=True)
    except BaseException:
        bus.close()
        raise
    return Running(proc, display, log, bus, started_at)


def descendants(pid):
    """`pid` and every process below it (children, their children, ...), from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def process_name(pid):
    """The process's command name (at most 15 characters), or "" once it has gone."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


# X helpers; `display` is a Display, `wid` a window id.

def xprop(display, wid, prop):
    return display.x(["xprop", "-id", wid, prop], check=False)


def window_state(display, wid):
    """The atoms of _NET_WM_STATE, e.g. {"_NET_WM_STATE_ABOVE", ...}."""
    return set(re.findall(r"_NET_WM_STATE_\w+", xprop(display, wid, "_NET_WM_STATE")))


def geometry(display, wid):
    """(x, y, width, height) of the window in root coordinates."""
    out = display.x(["xdotool", "getwindowgeometry", "--shell", wid])
    v = dict(line.split("=", 1) for line in out.split())
    return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])


def move(display, wid, x, y):
    display.x(["xdotool", "windowmove", wid, x, y])


def request_close(display, wid):
    """Asks the window manager to close the window (it sends WM_DELETE_WINDOW)."""
    display.x(["wmctrl", "-i", "-c", wid])


def screenshot(display, wid, path):
    """Writes a PNG of the window's contents to `path`."""
    display.x(["import", "-window", wid, str(path)])
    return path


def compositing(display):
    """Whether a compositor owns the screen's compositing selection."""
    res = subprocess.run(display.netns.cmd(["/usr/bin/python3", "-c", CM_OWNER]),
                         env=display._env(), capture_output=True, text=True)
    return res.stdout.strip() == "owned"


CM_OWNER = """
from Xlib import X, display
from Xlib.support import unix_connect
connect = unix_connect._get_unix_socket
unix_connect._get_unix_socket = lambda a: connect(a if a.startswith("\\0") else "\\0" + a)
d = display.Display()
owner = d.get_selection_owner(d.intern_atom("_NET_WM_CM_S0"))
print("owned" if owner not in (0, X.NONE) and getattr(owner, "id", owner) else "none")
"""


def start_compositor(display):
    """xcompmgr on `display`, once it owns the compositing selection; stop_process ends it."""
    proc = subprocess.Popen(display.netns.cmd(["xcompmgr"]), env=display._env(), stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: compositing(display), what="the compositor")
    except BaseException:
        stop_process(proc)
        raise
    return proc


@pytest.fixture(scope="session")
def netns():
    ns = NetNs()
    yield ns
    ns.close()


@pytest.fixture(scope="session")
def display(netns):
    d = start_display(netns)
    yield d
    d.close()


@pytest.fixture
def dirs(tmp_path):
    return Dirs(tmp_path / "run")


@pytest.fixture
def launch(netns, display, dirs, tmp_path):
    started = []

    def start(binary=ORVEL, *, env=None, args=(), wait=True, timeout=60.0):
        binary = Path(binary)
        if not binary.exists():
            pytest.skip(f"{binary} is not built")
        log = tmp_path / f"{binary.name}-{len(started)}.log"
        running = start_program(netns, display, dirs, binary, log, env, args)
        started.append(running)
        if wait:
            running.find_window(timeout)
        return running

    yield start
    for running in started:
        running.stop()


def pytest_report_header(config):
    missing = [t for t in ("unshare", "nsenter", "Xvfb", "openbox", "xdotool", "xprop", "wmctrl",
                           "import") if not shutil.which(t)]
    return f"orvel build: {BUILD}" + (f"; missing tools: {' '.join(missing)}" if missing else "")
