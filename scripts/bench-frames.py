#!/usr/bin/python3
"""Accuracy and cost of the frame-rate capture.

Accuracy: a test client (orvel-present-client) presents at 30, 60, 144 frames per second, as fast
as the server completes, and at 60 with a known stutter (every 50th frame lasts 50 ms, so its 1 %
low is 20). It is brought to the front while orvel-sample-dump runs the real frame-rate thread;
after --seconds the last sample's `current`, `average` and `low` are set against the same figures
that the client computes from its own completed presents (the server's completion times over the
last second, the last 10 s, and the slowest 1 % of those; for the stutter, also its known 20).

Cost: the processor time (from /proc/*/schedstat) of the tool and of the "orvel-frames" threads
(the thread and its two readers) per second of a 144 fps capture, also as a share of the client's
own, and of the idle outer cycle with no window in front.

Without Present (the tool follows X Damage): the tool's rows against each client's own count of
its frames, for glxgears with vsync off (vblank_mode=0) and at its default, vkcube on lavapipe
(where it runs), the Present client (its rows, which its damage must not double), and a client
that draws each frame as 64 small requests, sent at once or flushed one by one. Then the tool's
cost beside unthrottled glxgears and beside a client that draws 144 updates a second.

Updates that arrive together: a client drawing without Present into two windows in one loop,
and one drawing into a subwindow that covers its window (each frame damages both), at 150, 300
and as many frames a second as it can: each window's rows against its frames. Fast presents: the
Present client at 150, 300, 20,000 and as many frames a second as the server completes: its own
count, the tool's rows, and how far the newest row that had reached the reader was behind. Moves:
a client that draws nothing, moved and resized at 20, 150, 300 and as many configures a second as
the window manager takes: the tool's rows, of which there should be none. Cost: the tool's
processor time per row. These run the tool straight against the client, the tool of --tool if
given (another build's, for a comparison).

Everything runs inside a private network namespace under Xvfb with openbox, using the system
tests' fixtures. Usage: scripts/bench-frames.py [--build DIR] [--seconds N] [--sections LIST]
[--tool PATH] [--stress N]
"""

import argparse
import bisect
import json
import os
import queue
import select
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(Path(__file__).resolve().parent))
bench_startup = __import__("bench-startup")  # its fixture loader
STUTTER_LOW = 20.0


def cpu_ns(pid, only_named=None):
    """Processor time of the process's threads (those named `only_named`, if given)."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            if only_named and Path(f"/proc/{pid}/task/{tid}/comm").read_text().strip() != only_named:
                continue
            total += int(Path(f"/proc/{pid}/task/{tid}/schedstat").read_text().split()[0])
        except OSError:
            pass
    return total


def tool_pid(program):
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == str(program):
                    return int(entry)
            except OSError:
                pass
    return None


class Client:
    def __init__(self, fx, netns, display, build, args):
        self.proc = subprocess.Popen(netns.cmd([build / "tests/tools/orvel-present-client", *args]),
                                     env=display._env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, start_new_session=True)
        if not select.select([self.proc.stdout], [], [], 20)[0]:
            raise RuntimeError("the client showed no window")
        self.wid = self.proc.stdout.readline().split()[1]
        self.counts = []
        self.answers = queue.Queue()
        self.seconds = queue.Queue()  # ids of second windows, once mapped
        threading.Thread(target=self._pump, daemon=True).start()
        display.x(["xdotool", "windowactivate", "--sync", self.wid], check=False)

    def _pump(self):
        for line in self.proc.stdout:
            parts = line.split()
            if parts[0] == "presented":
                self.counts.append((int(parts[1]), int(parts[2]) / 1e9))
            elif parts[0] == "stats":
                self.answers.put(tuple(float(v) for v in parts[1:4]))
            elif parts[0] == "second":
                self.seconds.put(parts[1])

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def settled(self):
        """The count once two reports 300 ms apart agree (after a pause)."""
        last = None
        while True:
            time.sleep(0.3)
            now = self.counts[-1][0] if self.counts else 0
            if now == last:
                return now
            last = now

    def time_of(self, n):
        """When the count reached `n`, between the reports around it."""
        counts = list(self.counts)
        for (c0, t0), (c1, t1) in zip(counts, counts[1:]):
            if c0 <= n <= c1:
                return t0 if c1 == c0 else t0 + (n - c0) / (c1 - c0) * (t1 - t0)
        return None

    def stats(self):
        """(current, average, low) by the client's own completions, as of now."""
        self.proc.stdin.write("stats\n")
        self.proc.stdin.flush()
        return self.answers.get(timeout=10)

    def rate(self, t0, t1):
        inside = [c for c in list(self.counts) if t0 <= c[1] <= t1]
        (c0, s0), (c1, s1) = inside[0], inside[-1]
        return (c1 - c0) / (s1 - s0)

    def stop(self, fx):
        fx.stop_process(self.proc, group=True)


def run_dump(fx, netns, display, build, data, seconds, during=None, on_last=None):
    """Runs the sample dump for `seconds`; returns its last sample's fps and what `on_last` gave
    when that sample arrived."""
    proc = subprocess.Popen(netns.cmd([build / "tests/tools/orvel-sample-dump", "--seconds", seconds,
                                       "--endpoint", "192.0.2.1", "--data-dir", data]),
                            env=display._env(), stdout=subprocess.PIPE, text=True)
    if during:
        threading.Thread(target=during, args=(proc.pid,), daemon=True).start()
    fps, extra = None, None
    for n, line in enumerate(proc.stdout, 1):
        fps = json.loads(line)["fps"]
        if n == seconds and on_last:
            extra = on_last()
    proc.wait()
    return fps, extra


def pct_value(value, reference):
    return None if value is None or not reference else 100 * (value - reference) / reference


def pct(value, reference):
    return "   —  " if value is None or not reference else f"{100 * (value - reference) / reference:+6.2f}"


def accuracy(fx, netns, display, build, data, seconds):
    cases = [("30", ["--rate", "30"], None), ("60", ["--rate", "60"], None),
             ("144", ["--rate", "144"], None), ("unthrottled", ["--rate", "0"], None),
             ("60 + stutter", ["--rate", "60", "--stutter", "50:50"], STUTTER_LOW)]
    print("rates in frames per second. Each Orvel figure of the last sample, the client's own at that")
    print("sample's arrival, and the difference; 'near %' is the smallest difference to the client's")
    print("figures over the 1.1 s before the arrival, the age a snapshot can have when a sample carries it")
    print(f"{'client':>13} {'count/s':>9} | {'current':>9} {'own':>9} {'err %':>7} {'near %':>7} |"
          f" {'average':>9} {'own':>9} {'err %':>7} {'near %':>7} | {'low':>9} {'own':>9} {'err %':>7} {'near %':>7}")
    for name, args, known_low in cases:
        client = Client(fx, netns, display, build, args)
        try:
            figures = []

            def poll(_pid):
                time.sleep(seconds - 3)
                while len(figures) < 60:
                    try:
                        figures.append((time.monotonic(), client.stats()))
                    except queue.Empty:  # a client busy presenting as fast as it can may lag
                        return
                    time.sleep(0.05)

            fps, at = run_dump(fx, netns, display, build, data, seconds, during=poll, on_last=time.monotonic)
            time.sleep(0.3)
            count_rate = client.rate(at - 10, at)
            before = [f for t, f in figures if at - 1.1 <= t <= at] or [figures[-1][1]]
            at_arrival = min(figures, key=lambda tf: abs(tf[0] - at))[1]
            cells = []
            for i, key in enumerate(("current", "average", "low")):
                mine, own = fps[key], at_arrival[i]
                near = min((abs(d) for f in before if (d := pct_value(mine, f[i])) is not None), default=None)
                cells.append(f"{mine or 0:9.2f} {own:9.2f} {pct(mine, own):>7} "
                             f"{'—' if near is None else f'{near:6.2f}':>7}")
            line = f"{name:>13} {count_rate:9.2f} | " + " | ".join(cells)
            if known_low:
                line += f"  (1 % low known in advance: {known_low:.2f}, {pct(fps['low'], known_low).strip()} %)"
            print(line + ("" if fps["reason"] == "Foreground presentation rate" else f"  {fps['reason']}"))
        finally:
            client.stop(fx)


def cost(fx, netns, display, build, data, seconds):
    client = Client(fx, netns, display, build, ["--rate", "144"])
    result = {}

    def measure(dump_pid):
        program = Path(data) / "tools" / "orvel-frametool"
        deadline = time.monotonic() + 20
        while (tool := tool_pid(program)) is None and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(2)
        start = time.monotonic()
        before = (cpu_ns(tool), cpu_ns(dump_pid, "orvel-frames"), cpu_ns(client.proc.pid))
        time.sleep(max(seconds - 6, 3))
        after = (cpu_ns(tool), cpu_ns(dump_pid, "orvel-frames"), cpu_ns(client.proc.pid))
        span = time.monotonic() - start
        result.update(tool=(after[0] - before[0]) / span, frames=(after[1] - before[1]) / span,
                      client=(after[2] - before[2]) / span)

    try:
        run_dump(fx, netns, display, build, data, seconds, measure)
    finally:
        client.stop(fx)
    idle = {}

    def measure_idle(dump_pid):
        time.sleep(2)
        start, before = time.monotonic(), cpu_ns(dump_pid, "orvel-frames")
        time.sleep(max(seconds - 5, 3))
        idle["frames"] = (cpu_ns(dump_pid, "orvel-frames") - before) / (time.monotonic() - start)

    run_dump(fx, netns, display, build, data, seconds, measure_idle)

    per_core = lambda ns: f"{100 * ns / 1e9:.3f} % of one core"
    print(f"144 fps capture: tool {per_core(result['tool'])} ({100 * result['tool'] / result['client']:.1f} % of"
          f" the client's {per_core(result['client'])}); orvel-frames threads {per_core(result['frames'])}"
          f" ({100 * result['frames'] / result['client']:.1f} % of the client's)")
    print(f"idle outer cycle (no foreground window): orvel-frames {per_core(idle['frames'])}")


# An X client without Present: each frame is TILES fill requests (an 8 x 8 grid of tiles when 64)
# drawn straight into its window at RATE frames a second, flushed at the end of the frame or, with
# "each", after every request. Prints "window ID", then on the end of its input "frames N".
DIRECT_CLIENT = r"""
import sys, threading, time
from Xlib import X, display
rate, tiles, flush_each = float(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == "each"
d = display.Display()
screen = d.screen()
w = screen.root.create_window(0, 0, 320, 320, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
                              background_pixel=screen.black_pixel, event_mask=X.StructureNotifyMask)
w.set_wm_name("orvel-direct-client")
w.map()
d.sync()
print("window", w.id, flush=True)
gcs = [w.create_gc(foreground=c) for c in (screen.white_pixel, screen.black_pixel)]
side = 8 if tiles > 1 else 1
size = 320 // side
stop = threading.Event()
threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
frames, due = 0, time.monotonic()
while not stop.is_set():
    gc = gcs[frames % 2]
    for i in range(tiles):
        w.fill_rectangle(gc, (i % side) * size, (i // side % side) * size, size, size)
        if flush_each:
            d.flush()
    d.sync()
    frames += 1
    due += 1 / rate
    time.sleep(max(0, due - time.monotonic()))
print("frames", frames, flush=True)
"""


class DirectCapture:
    """The tool (`program`, else the build's) run straight against `pid`; `rows` are (monotonic
    seconds, window) of its rows, `arrivals` the monotonic seconds each row came to us."""

    def __init__(self, fx, netns, display, build, pid, session, program=None):
        self.fx, self.netns, self.display, self.session = fx, netns, display, session
        self.program = Path(program) if program else build / "core/frametool/orvel-frametool"
        self.t0 = time.monotonic()
        self.proc = subprocess.Popen(
            netns.cmd([self.program, "--session_name", session, "--process_id", pid, "--v1_metrics",
                       "--no_track_gpu", "--no_track_input", "--no_track_display", "--output_stdout",
                       "--no_console_stats", "--terminate_on_proc_exit"]),
            env=display._env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.rows = []
        self.arrivals = []
        self.header = threading.Event()
        threading.Thread(target=self._pump, daemon=True).start()
        self.header.wait(10)

    def _pump(self):
        for line in self.proc.stdout:
            fields = line.split(",")
            if fields[0] == "Application":
                # The tool's clock starts just before its header: rows are timed from here.
                self.t0 = time.monotonic()
                self.header.set()
            elif len(fields) == 5:
                self.rows.append((self.t0 + float(fields[3]), fields[2]))
                self.arrivals.append(time.monotonic())

    def rows_by(self, at):
        return bisect.bisect_right(self.arrivals, at)

    def stop(self):
        if self.proc.poll() is None:
            subprocess.run(self.netns.cmd([self.program, "--session_name", self.session,
                                           "--terminate_existing_session"]), env=self.display._env())
        self.proc.wait(10)

    def rows_between(self, t0, t1):
        return sum(1 for t, _ in list(self.rows) if t0 < t <= t1)


def gears_accuracy(fx, netns, display, build, label, env, seconds):
    """glxgears' own 5 s reports against the tool's rows in the same 5 s."""
    gears = subprocess.Popen(netns.cmd(["glxgears"]), env=display._env(env), stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
    reports = []

    def pump():
        for line in gears.stdout:
            if " frames in " in line:
                parts = line.split()
                reports.append((time.monotonic(), int(parts[0]), float(parts[3])))
    threading.Thread(target=pump, daemon=True).start()
    time.sleep(1)
    capture = DirectCapture(fx, netns, display, build, gears.pid, f"Bench-{os.getpid()}-gears")
    tool_cpu0, gears_cpu0, t_cpu0 = cpu_ns(capture.proc.pid), cpu_ns(gears.pid), time.monotonic()
    time.sleep(seconds)
    span = time.monotonic() - t_cpu0
    tool_cpu, gears_cpu = cpu_ns(capture.proc.pid) - tool_cpu0, cpu_ns(gears.pid) - gears_cpu0
    capture.stop()
    fx.stop_process(gears)
    inside = [(at, frames, secs) for at, frames, secs in reports if at - secs > capture.t0 + 0.3]
    own = sum(frames for _, frames, _ in inside)
    rows = sum(capture.rows_between(at - secs, at) for at, _, secs in inside)
    covered = sum(secs for _, _, secs in inside) or 1
    print(f"{label:>34} {own:>8} {rows:>8} {pct(rows, own):>7}   ({own / covered:.0f} frames/s)")
    return tool_cpu / span, gears_cpu / span, rows / covered


def vkcube_accuracy(fx, netns, display, build, frames):
    """vkcube --c N: the tool follows its process from before its first window to its end."""
    proc = subprocess.Popen(netns.cmd(["sh", "-c", f"sleep 1; exec vkcube --c {frames}"]),
                            env=display._env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    capture = DirectCapture(fx, netns, display, build, proc.pid, f"Bench-{os.getpid()}-vkcube")
    try:
        code = proc.wait(120)
    except subprocess.TimeoutExpired:
        fx.stop_process(proc)
        code = None
    capture.stop()
    if code != 0:
        print(f"{'vkcube (lavapipe)':>34}  does not run here: {(proc.stderr.read() or '').strip()[-120:]}")
        return
    rows = len(capture.rows)
    windows = len({w for _, w in capture.rows})
    print(f"{'vkcube (lavapipe)':>34} {frames:>8} {rows:>8} {pct(rows, frames):>7}   ({windows} window(s))")


def without_present(fx, netns, display, build, seconds):
    print()
    print("without Present: the tool's rows against the client's own count of frames in the same time")
    print(f"{'client':>34} {'own':>8} {'rows':>8} {'err %':>7}")
    gears_off = gears_accuracy(fx, netns, display, build, "glxgears, vsync off", {"vblank_mode": "0"}, seconds)
    gears_accuracy(fx, netns, display, build, "glxgears, default", {}, seconds)
    vkcube_accuracy(fx, netns, display, build, 3000)

    client = Client(fx, netns, display, build, ["--rate", "60"])
    try:
        def settled():
            client.proc.stdin.write("pause\n")
            client.proc.stdin.flush()
            time.sleep(0.5)
            return client.counts[-1][0]
        before = settled()
        capture = DirectCapture(fx, netns, display, build, client.proc.pid, f"Bench-{os.getpid()}-present")
        client.proc.stdin.write("resume\n")
        client.proc.stdin.flush()
        time.sleep(seconds)
        presented = settled() - before
        capture.stop()
        rows = len(capture.rows)
        print(f"{'Present client, 60 fps':>34} {presented:>8} {rows:>8} {pct(rows, presented):>7}"
              "   (rows of its presents; each also damages its window)")
    finally:
        client.stop(fx)

    for label, flush in (("64 small requests a frame, at once", "end"), ("64 small requests, flushed each", "each")):
        proc = subprocess.Popen(netns.cmd([sys.executable, "-c", DIRECT_CLIENT, "60", "64", flush]),
                                env=display._env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        proc.stdout.readline()
        capture = DirectCapture(fx, netns, display, build, proc.pid, f"Bench-{os.getpid()}-small")
        time.sleep(seconds)
        proc.stdin.close()
        frames_line = proc.stdout.readline().split()
        time.sleep(0.3)
        capture.stop()
        fx.stop_process(proc)
        # Its frames from its start; the tool's rows from its own, less than half a second later.
        frames = int(frames_line[1]) if frames_line else 0
        rows = len(capture.rows)
        # A frame sent at once is one update; flushed request by request, it may be several.
        print(f"{label:>34} {frames:>8} {rows:>8} {pct(rows, frames):>7}   ({rows / max(1, frames):.2f} rows a frame)")

    tool, gears_cpu, updates = gears_off
    per_core = lambda ns: f"{100 * ns / 1e9:.3f} % of one core"
    print()
    print(f"unthrottled glxgears ({updates:.0f} updates/s): tool {per_core(tool)}, "
          f"{100 * tool / gears_cpu:.2f} % of glxgears' {per_core(gears_cpu)}")
    proc = subprocess.Popen(netns.cmd([sys.executable, "-c", DIRECT_CLIENT, "144", "1", "end"]),
                            env=display._env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    proc.stdout.readline()
    capture = DirectCapture(fx, netns, display, build, proc.pid, f"Bench-{os.getpid()}-144")
    time.sleep(2)
    t0, tool0, client0, rows0 = time.monotonic(), cpu_ns(capture.proc.pid), cpu_ns(proc.pid), len(capture.rows)
    time.sleep(seconds)
    span = time.monotonic() - t0
    tool, client_cpu = (cpu_ns(capture.proc.pid) - tool0) / span, (cpu_ns(proc.pid) - client0) / span
    rate = (len(capture.rows) - rows0) / span
    proc.stdin.close()
    capture.stop()
    fx.stop_process(proc)
    print(f"a client drawing one fill a frame ({rate:.0f} updates/s): tool {per_core(tool)}, "
          f"{100 * tool / client_cpu:.2f} % of the client's {per_core(client_cpu)}")


XMOVE = REPO / "tests/system/xmove.py"
RATES = (("150", "150"), ("300", "300"), ("unthrottled", "0"))


class Case:
    """One capture of the client started with `args`: it is paused, the tool starts, the client
    draws (unless not `draw`) for `seconds`, with `during(client)` run meanwhile, is paused again and has settled
    before the tool stops. Holds the client's own count, the tool's rows and its processor time."""

    def __init__(self, fx, netns, display, build, program, args, seconds, second=False, during=None, draw=True):
        client = Client(fx, netns, display, build, args)
        try:
            self.windows = [client.wid]
            if second:
                client.command("second")
                self.windows.append(client.seconds.get(timeout=20))
            client.command("pause")
            before = client.settled()
            capture = DirectCapture(fx, netns, display, build, client.proc.pid, f"Bench-{os.getpid()}-case", program)
            cpu0, t0 = cpu_ns(capture.proc.pid), time.monotonic()
            if draw:
                client.command("resume")
            if during:
                during(client)
            time.sleep(max(0.0, seconds - (time.monotonic() - t0)))
            client.command("pause")
            t1 = time.monotonic()
            self.cpu_ns, self.span = cpu_ns(capture.proc.pid) - cpu0, t1 - t0
            self.frames = client.settled() - before
            time.sleep(0.3)
            capture.stop()
            self.rows = list(capture.rows)
            self.per_window = {}
            for _, window in self.rows:
                self.per_window[int(window, 16)] = self.per_window.get(int(window, 16), 0) + 1
            # Each row's age when it reached us, by its own time; the rows of the last 0.3 s of
            # drawing and after are left out, as they may wait for the stop.
            self.ages = sorted(arrived - frame for (frame, _), arrived in zip(self.rows, capture.arrivals)
                               if t0 + 0.5 <= frame <= t1 - 0.3)
            # For presents, whose rows follow the client's count one for one: how far the rows that
            # had come by each of the client's reports were behind it.
            self.behind = []
            for count, at in list(client.counts):
                if t0 + 0.5 <= at <= t1 - 0.1 and (when := client.time_of(before + capture.rows_by(at))) is not None:
                    self.behind.append(at - when)
        finally:
            client.stop(fx)

    def age(self):
        if not self.ages:
            return "—"
        return f"{1000 * self.ages[len(self.ages) // 2]:.0f} / {1000 * self.ages[-1]:.0f}"

    def per_update_us(self):
        return 1e-3 * self.cpu_ns / len(self.rows) if self.rows else float("nan")

    def core(self):
        return f"{100 * self.cpu_ns / 1e9 / self.span:.2f} %"


def together(fx, netns, display, build, program, seconds):
    print()
    print("updates that arrive together: each window's rows against the frames the client drew into it")
    print("(age: median / largest age of a row when it reached the reader, in ms, by the row's own time)")
    print(f"{'client':>30} {'rate':>11} {'frames':>8} {'rows':>15} {'err %':>13} {'age ms':>10} {'tool':>8}")
    for label, extra, second in (("two windows, one client", [], True), ("a window and its subwindow", ["--child", "1"], False)):
        for rate_label, rate in RATES:
            case = Case(fx, netns, display, build, program, ["--plain", "1", "--rate", rate, *extra], seconds, second)
            frames = case.frames // 2 if second else case.frames
            counts = sorted(case.per_window.values(), reverse=True) + [0, 0]
            rows = f"{counts[0]} / {counts[1]}"
            errs = f"{pct(counts[0], frames).strip()} / {pct(counts[1], frames).strip()}"
            print(f"{label:>30} {rate_label:>11} {frames:>8} {rows:>15} {errs:>13} {case.age():>10} {case.core():>8}")


def fast_presents(fx, netns, display, build, program, seconds):
    print()
    print("Present clients: the tool's rows against the client's own count of its completed presents;")
    print("behind: how long before each of the client's reports the newest row that had reached the reader")
    print("was presented (median / largest, ms); age as above")
    print(f"{'rate':>13} {'frames/s':>9} {'frames':>8} {'rows':>8} {'err %':>7} {'behind ms':>11} {'age ms':>10} {'tool':>8}")
    for rate_label, rate in (("150", "150"), ("300", "300"), ("20,000", "20000"), ("unthrottled", "0")):
        case = Case(fx, netns, display, build, program, ["--rate", rate, "--draws", "1"], seconds)
        behind = sorted(case.behind)
        behind_text = f"{1000 * behind[len(behind) // 2]:.0f} / {1000 * behind[-1]:.0f}" if behind else "—"
        print(f"{rate_label:>13} {case.frames / case.span:>9.0f} {case.frames:>8} {len(case.rows):>8} "
              f"{pct(len(case.rows), case.frames):>7} {behind_text:>11} {case.age():>10} {case.core():>8}")


def moved(fx, netns, display, build, program, seconds):
    print()
    print("a client that draws nothing, moved and resized through the window manager (in turn):")
    print("the tool's rows (none is right) and the configures asked for")
    print(f"{'configures':>13} {'asked':>8} {'rows':>6} {'tool':>8}")
    for rate_label, rate in (("20 a second", "20"), *((f"{label} a second" if rate != "0" else label, rate) for label, rate in RATES)):
        asked = {}

        def move(client):
            mover = subprocess.Popen(netns.cmd(["/usr/bin/python3", XMOVE, client.wid, rate, seconds]),
                                     env=display._env(), stdout=subprocess.PIPE, text=True)
            asked["n"] = int((mover.communicate(timeout=seconds + 60)[0].split() or ["", "0"])[1])

        case = Case(fx, netns, display, build, program, ["--plain", "1"], seconds, during=move, draw=False)
        print(f"{rate_label:>13} {asked.get('n', 0):>8} {len(case.rows):>6} {case.core():>8}")


def update_cost(fx, netns, display, build, program, seconds):
    print()
    print("the tool's processor time per row (per update or frame), and as a share of one core")
    print(f"{'client':>34} {'rows/s':>8} {'per row':>10} {'of a core':>10}")
    for label, args in (("drawing without Present, 144/s", ["--plain", "1", "--rate", "144"]),
                        ("Present, 144/s", ["--rate", "144"]),
                        ("Present, 20,000/s", ["--rate", "20000", "--draws", "1"])):
        case = Case(fx, netns, display, build, program, args, seconds)
        print(f"{label:>34} {len(case.rows) / case.span:>8.0f} {case.per_update_us():>8.2f} µs {case.core():>10}")


SECTIONS = {"accuracy": None, "cost": None, "without-present": None, "together": together,
            "fast": fast_presents, "moved": moved, "update-cost": update_cost}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(REPO / "build"))
    parser.add_argument("--seconds", type=int, default=14)
    parser.add_argument("--sections", default=",".join(SECTIONS),
                        help="comma-separated, of: " + ", ".join(SECTIONS))
    parser.add_argument("--tool", help="the frame tool for the direct captures (another build's, say); "
                                       "the sections that run Orvel use the build's own")
    parser.add_argument("--stress", type=int, default=0, help="run stress-ng --cpu N beside the benchmark")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    sections = args.sections.split(",")
    fx = bench_startup.load_fixtures()
    netns = fx.NetNs()
    display = fx.start_display(netns)
    stress = None
    if args.stress:
        stress = subprocess.Popen(["stress-ng", "--cpu", str(args.stress), "--quiet"], start_new_session=True)
        print(f"beside stress-ng --cpu {args.stress}")
    try:
        with tempfile.TemporaryDirectory(prefix="orvel-bench-frames-") as tmp:
            data = Path(tmp) / "data"
            if "accuracy" in sections:
                accuracy(fx, netns, display, build, data, args.seconds)
            if "cost" in sections:
                cost(fx, netns, display, build, data, args.seconds)
            if "without-present" in sections:
                without_present(fx, netns, display, build, args.seconds)
            for name, section in SECTIONS.items():
                if section and name in sections:
                    section(fx, netns, display, build, args.tool, args.seconds)
    finally:
        if stress:
            fx.stop_process(stress, group=True)
        display.close()
        netns.close()


if __name__ == "__main__":
    main()
