#!/usr/bin/python3
"""Start-up time and resident memory of Orvel.

Start-up: from launching the executable to (a) its window "Orvel" being mapped and (b) the first
screenshot of that window that shows the painted panel: until the page paints, the window is
one flat colour; the panel has many (text, icons, gradients). Repeated --runs times, each with fresh
folders. Memory: after --idle seconds of an idle window, the resident (RSS) and proportional
(PSS) and unique (USS: private clean + dirty) memory of the executable and all its descendants
(the web view's processes), from /proc.

Everything runs inside a private network namespace under Xvfb with openbox, using the system
tests' fixtures; with --compositor, xcompmgr runs too and the window is translucent (its web view
composites its frames). Usage: scripts/bench-startup.py [--build DIR] [--runs N] [--idle SECONDS]
[--compositor]
"""

import argparse
import importlib.util
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]


def load_fixtures():
    module_spec = importlib.util.spec_from_file_location("orvel_fixtures", REPO / "tests/system/conftest.py")
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


def ppm_pixels(data):
    """(width, height, bytes of RGB triples) of a binary PPM (P6, maxval 255)."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255"
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def looks_painted(display, wid):
    res = subprocess.run(display.netns.cmd(["import", "-window", wid, "-depth", "8", "ppm:-"]), env=display._env(),
                         capture_output=True)
    if res.returncode != 0 or not res.stdout:
        return False
    _, _, rgb = ppm_pixels(res.stdout)
    colours = {rgb[i:i + 3] for i in range(0, len(rgb) - 2, 3 * 7)}  # every 7th pixel is plenty
    return len(colours) >= 16


def start(fx, netns, display, binary, root):
    """Orvel on a session bus of its own (the tests' start_program); stop() ends both."""
    return fx.start_program(netns, display, fx.Dirs(root), binary, root / "orvel.log")


def find_window(display, proc, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            sys.exit(f"Orvel exited with {proc.returncode} before its window showed")
        ids = display.x(["xdotool", "search", "--all", "--onlyvisible", "--pid", proc.pid, "--name",
                         "^Orvel$"], check=False).split()
        if ids:
            return ids[0]
        time.sleep(0.01)
    sys.exit("no window within 30 s")


def measure_startup(fx, netns, display, binary):
    with tempfile.TemporaryDirectory(prefix="orvel-bench-") as tmp:
        running = start(fx, netns, display, binary, Path(tmp))
        t0 = running.started_at
        try:
            wid = find_window(display, running.proc)
            mapped = time.monotonic() - t0
            deadline = time.monotonic() + 30
            while not looks_painted(display, wid):
                if time.monotonic() > deadline:
                    sys.exit("the page did not paint within 30 s")
                time.sleep(0.01)
            painted = time.monotonic() - t0
        finally:
            running.stop()
    return mapped, painted


def memory_kib(pid):
    """(rss, pss, uss) in KiB of one process, from smaps_rollup."""
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if parts[0] in ("Rss:", "Pss:", "Private_Clean:", "Private_Dirty:"):
                values[parts[0]] = int(parts[1])
    uss = values.get("Private_Clean:", 0) + values.get("Private_Dirty:", 0)
    return values.get("Rss:", 0), values.get("Pss:", 0), uss


def measure_memory(fx, netns, display, binary, idle):
    with tempfile.TemporaryDirectory(prefix="orvel-bench-") as tmp:
        running = start(fx, netns, display, binary, Path(tmp))
        try:
            find_window(display, running.proc)
            time.sleep(idle)
            rows = []
            for pid in fx.descendants(running.pid):
                try:
                    rows.append((pid, fx.process_name(pid), *memory_kib(pid)))
                except OSError:
                    pass
        finally:
            running.stop()
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("ORVEL_BUILD", REPO / "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=60)
    parser.add_argument("--compositor", action="store_true", help="run xcompmgr: a translucent window")
    args = parser.parse_args()
    binary = Path(args.build) / "core/src/app/orvel"
    if not binary.exists():
        sys.exit(f"{binary} is not built")

    fx = load_fixtures()
    netns = fx.NetNs()
    display = fx.start_display(netns)
    compositor = fx.start_compositor(display) if args.compositor else None
    try:
        times = [measure_startup(fx, netns, display, binary) for _ in range(args.runs)]
        for label, values in (("window mapped", [t[0] for t in times]),
                              ("first painted page", [t[1] for t in times])):
            ms = [v * 1000 for v in values]
            print(f"{label:20s} median {statistics.median(ms):7.0f} ms   min {min(ms):7.0f}   "
                  f"max {max(ms):7.0f}   ({len(ms)} runs)")
        rows = measure_memory(fx, netns, display, binary, args.idle)
        print(f"memory after {args.idle:.0f} s idle:")
        for pid, name, rss, pss, uss in rows:
            print(f"  {pid:>8} {name:20s} RSS {rss / 1024:7.1f} MiB   PSS {pss / 1024:7.1f} MiB   "
                  f"USS {uss / 1024:7.1f} MiB")
        print(f"  {'total':>8} {'':20s} RSS {sum(r[2] for r in rows) / 1024:7.1f} MiB   "
              f"PSS {sum(r[3] for r in rows) / 1024:7.1f} MiB   USS {sum(r[4] for r in rows) / 1024:7.1f} MiB")
    finally:
        if compositor:
            fx.stop_process(compositor)
        display.close()
        netns.close()


if __name__ == "__main__":
    main()
