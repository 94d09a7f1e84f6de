#!/usr/bin/env python3
"""Benchmark of task_list with 50 windows open: time per call and X round trips per window.

Runs Xvfb with openbox in a private network namespace (the test fixtures' own classes), opens 50
small windows of one test process and runs orvel-tasks-bench against them. A measurement, not a
test."""

import argparse
import json
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests/system"))

from conftest import Display, NetNs, stop_process  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(REPO / "build"))
    parser.add_argument("--windows", type=int, default=50)
    parser.add_argument("--calls", type=int, default=200)
    opts = parser.parse_args()
    bench = Path(opts.build) / "tests/bench/orvel-tasks-bench"
    ns = NetNs()
    display = Display(ns)
    holder = None
    try:
        spec = [{"name": f"w{i}", "title": f"Window number {i}"} for i in range(opts.windows)]
        holder = subprocess.Popen(
            ns.cmd(["/usr/bin/python3", REPO / "tests/system/xwindows.py", json.dumps(spec)]),
            env=display._env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if not holder.stdout.readline().startswith("ready"):
            sys.exit("the windows did not open")
        out = display.x([bench, opts.calls])
        result = json.loads(out)
        print(f"task_list with {result['windows']} windows ({result['listed']} listed): "
              f"{result['ms_per_call']:.2f} ms per call (best {result['best_ms']:.2f} ms), "
              f"{result['round_trips_per_call']} X round trips per call = "
              f"{result['round_trips_per_window']:.3f} per window")
    finally:
        if holder:
            holder.stdin.close()
            stop_process(holder)
        display.close()
        ns.close()


if __name__ == "__main__":
    main()
