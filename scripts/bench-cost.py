#!/usr/bin/python3
"""CPU cost of Orvel in each view, beside btop in the same minute.

For each view (monitor, pointer moving over the monitor, compact, a station, paused, and the
pointer moving over the paused monitor: what the web view's handling of the moves alone costs)
the script counts the processor time (user + system, from /proc/PID/stat) of the executable and
all its descendants (the web view's processes) over --seconds, while btop with 1 s updates runs on
a pseudo-terminal of its own over the very same interval, and prints both and their ratio.

Everything runs inside a private network namespace under Xvfb with openbox, using the system
tests' fixtures; the views are chosen with the page's keyboard shortcuts and the pointer is moved
with xdotool (XTEST), all inside the namespace. With --compositor, xcompmgr runs too and the
window is translucent: its web view composites its frames, through Mesa's software OpenGL here.
Usage: scripts/bench-cost.py [--build DIR] [--seconds S] [--views monitor,pointer,...] [--compositor]
"""

import argparse
import fcntl
import os
import pty
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(Path(__file__).resolve().parent))
bench_startup = __import__("bench-startup")  # its launch and process-tree helpers

TICK = os.sysconf("SC_CLK_TCK")
VIEWS = ("monitor", "pointer", "compact", "station", "paused", "paused-pointer")
# The shortcut that enters each view from the full monitor, and the one that leaves it again.
ENTER = {"compact": "ctrl+m", "station": "ctrl+2", "paused": "ctrl+p", "paused-pointer": "ctrl+p"}
LEAVE = {"compact": "ctrl+m", "station": "ctrl+1", "paused": "ctrl+p", "paused-pointer": "ctrl+p"}


def cpu_ticks(pid):
    """utime + stime of one process, in clock ticks (0 when it is gone)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0
    return int(fields[11]) + int(fields[12])


def tree_ticks(fx, pid):
    return {p: cpu_ticks(p) for p in fx.descendants(pid)}


def share(fx, pid):
    """The web view's web or network process (by name), else the name itself."""
    name = fx.process_name(pid)
    return {"WebKitWebProces": "web", "WebKitNetworkPr": "net"}.get(name, name or "gone")


class Btop:
    """btop on a pseudo-terminal of its own (80 x 24), its output drained, with 1 s updates."""

    def __init__(self, netns, root):
        config = root / "config" / "btop"
        config.mkdir(parents=True)
        (config / "btop.conf").write_text("update_ms = 1000\n")
        env = {**os.environ, "HOME": str(root), "XDG_CONFIG_HOME": str(root / "config"),
               "TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        self.proc = subprocess.Popen(netns.cmd(["btop", "--utf-force"]), env=env, stdin=slave,
                                     stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        self.master = master
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        try:
            while os.read(self.master, 65536):
                pass
        except OSError:
            pass

    def ticks(self):
        return cpu_ticks(self.proc.pid)

    def close(self, fx):
        fx.stop_process(self.proc, group=True)
        os.close(self.master)


def pointer_moves(fx, display, wid, seconds):
    """Starts xdotool moving the pointer to and fro over the network section for `seconds`."""
    x, y, _, _ = fx.geometry(display, wid)
    points = [(x + 80, y + 400), (x + 300, y + 420)]
    chain = []
    for i in range(int(seconds / 0.05) + 1):
        px, py = points[i % 2]
        chain += ["mousemove", str(px), str(py), "sleep", "0.05"]
    return subprocess.Popen(display.netns.cmd(["xdotool", *chain]), env=display._env(),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def key(display, wid, combo):
    display.x(["xdotool", "windowactivate", "--sync", wid], check=False)
    display.x(["xdotool", "key", "--clearmodifiers", combo])


def measure(fx, display, proc, wid, btop, view, seconds):
    """(seconds of CPU by share of the application, btop seconds) over `seconds` in `view`."""
    display.x(["xdotool", "mousemove", "0", "0"])  # off the window
    if view in ENTER:
        key(display, wid, ENTER[view])
    time.sleep(3)  # let the view settle: a station loads, the window resizes
    mover = pointer_moves(fx, display, wid, seconds + 1) if view.endswith("pointer") else None
    time.sleep(0.5)
    before, btop_before = tree_ticks(fx, proc.pid), btop.ticks()
    time.sleep(seconds)
    after, btop_after = tree_ticks(fx, proc.pid), btop.ticks()
    if mover:
        fx.stop_process(mover)
    if view in LEAVE:
        key(display, wid, LEAVE[view])
    used = {}
    for p, t in after.items():
        part = "ui" if p == proc.pid else share(fx, p)
        used[part] = used.get(part, 0) + (t - before.get(p, 0)) / TICK
    return used, (btop_after - btop_before) / TICK


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("ORVEL_BUILD", REPO / "build"))
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--views", default=",".join(VIEWS))
    parser.add_argument("--compositor", action="store_true", help="run xcompmgr: a translucent window")
    args = parser.parse_args()
    binary = Path(args.build) / "core/src/app/orvel"
    if not binary.exists():
        sys.exit(f"{binary} is not built")
    views = args.views.split(",")
    if unknown := set(views) - set(VIEWS):
        sys.exit(f"unknown views: {', '.join(sorted(unknown))}")

    fx = bench_startup.load_fixtures()
    netns = fx.NetNs()
    display = fx.start_display(netns)
    compositor = fx.start_compositor(display) if args.compositor else None
    try:
        with tempfile.TemporaryDirectory(prefix="orvel-cost-") as tmp:
            root = Path(tmp)
            btop = Btop(netns, root / "btop")
            (root / "orvel").mkdir()
            running = bench_startup.start(fx, netns, display, binary, root / "orvel")
            proc = running.proc
            try:
                wid = bench_startup.find_window(display, proc)
                time.sleep(5)  # past start-up: the page is live
                print(f"CPU seconds over {args.seconds:.0f} s; Orvel is all its processes: the "
                      "executable (ui), the web view's web and network processes")
                print(f"{'view':14s} {'Orvel':>7s} {'ui':>6s} {'web':>6s} {'net':>6s} "
                      f"{'btop':>7s} {'ratio':>6s}")
                for view in views:
                    used, reference = measure(fx, display, proc, wid, btop, view, args.seconds)
                    total = sum(used.values())
                    ratio = f"{total / reference:6.2f}" if reference else "   n/a"
                    parts = " ".join(f"{used.get(k, 0):6.2f}" for k in ("ui", "web", "net"))
                    print(f"{view:14s} {total:7.2f} {parts} {reference:7.2f} {ratio}", flush=True)
            finally:
                running.stop()
                btop.close(fx)
    finally:
        if compositor:
            fx.stop_process(compositor)
        display.close()
        netns.close()


if __name__ == "__main__":
    main()
