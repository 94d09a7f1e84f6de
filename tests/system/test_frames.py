"""The frame-rate thread and our frame-timing tool on a real display (Xvfb with openbox, inside the
private network namespace): a test client that presents at a known rate, or glxgears drawing
without Present on software OpenGL, is brought to the front, and the samples must follow what
that program itself counted."""

from __future__ import annotations

import json
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

from conftest import BUILD, ORVEL, request_close, start_compositor, start_display, stop_process, wait_for

DUMP = BUILD / "tests/tools/orvel-sample-dump"
CLIENT = BUILD / "tests/tools/orvel-present-client"
TOOL = BUILD / "core/frametool/orvel-frametool"
WAITING = "Waiting for a foreground application"
PRESENTING = "Foreground presentation rate"
NO_RECENT = "No recent foreground frames"

pytestmark = pytest.mark.skipif(not (DUMP.exists() and CLIENT.exists() and TOOL.exists()),
                                reason="the test programs are not built")

CAPTURE_ARGS = ["--v1_metrics", "--no_track_gpu", "--no_track_input", "--no_track_display",
                "--output_stdout", "--no_console_stats", "--terminate_on_proc_exit"]


class Lines:
    """A process whose standard output is read line by line on a thread of its own."""

    def __init__(self, argv, env, stdin=subprocess.DEVNULL):
        self.proc = subprocess.Popen(argv, env=env, stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def next_matching(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                pytest.fail(f"timed out after {timeout}s waiting for {what}; last: {self.seen[-3:]}")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                pytest.fail(f"ended before {what}: {self.proc.stderr.read()}")
            self.seen.append(line)
            if predicate(line):
                return line

    def stop(self):
        stop_process(self.proc, group=True)


class Client(Lines):
    """orvel-present-client: presents at `rate` and reports its completed presents."""

    def __init__(self, netns, display, *args):
        super().__init__(netns.cmd([CLIENT, *args]), display._env(), stdin=subprocess.PIPE)
        self.wid = self.next_matching(lambda l: l.startswith("window "), 20, "its window").split()[1]
        self.counts = []  # (count, monotonic seconds)

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def report(self, timeout=10):
        line = self.next_matching(lambda l: l.startswith("presented "), timeout, "a count")
        _, count, ns = line.split()
        self.counts.append((int(count), int(ns) / 1e9))
        return self.counts[-1]

    def drain(self):
        """Takes every report written so far, and one more."""
        while not self.lines.empty():
            self.report()
        return self.report()

    def settled_count(self):
        """The count once reports 300 ms apart agree (after a pause)."""
        last = self.drain()
        while True:
            time.sleep(0.3)
            now = self.drain()
            if now[0] == last[0]:
                return now[0]
            last = now

    def own_figures(self, seconds):
        """(monotonic seconds, current, average, low) as the client itself computes them from its
        own completed presents, asked about every 100 ms for `seconds`."""
        figures = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.command("stats")
            line = self.next_matching(lambda l: l.startswith("stats "), 10, "the client's figures")
            cur, avg, low, ns = line.split()[1:]
            figures.append((int(ns) / 1e9, float(cur), float(avg), float(low)))
            time.sleep(0.1)
        return figures


def near_one_of(value, candidates, rel):
    """Whether `value` is within `rel` of one of `candidates`: a snapshot is computed up to about a
    second before the sample that carries it, so it is held against the client's figures over
    that time."""
    return any(abs(value - c) <= rel * c for c in candidates)


def bring_to_front(display, wid):
    display.x(["xdotool", "windowactivate", "--sync", wid], check=False)


def tool_processes(program: Path):
    """Pids of running processes whose executable is `program`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == str(program):
                    found.append(int(entry))
            except OSError:
                pass
    return found


@pytest.fixture
def started(netns, display):
    procs = []

    def start(kind, *args, **kw):
        p = kind(netns, display, *args, **kw)
        procs.append(p)
        return p

    yield start
    for p in procs:
        p.stop()


class Dump(Lines):
    def __init__(self, netns, display, data_dir, seconds, tool=None, env=None):
        super().__init__(netns.cmd([DUMP, "--seconds", seconds, "--endpoint", "192.0.2.1",
                                    "--data-dir", data_dir, *(["--tool", tool] if tool else [])]),
                         display._env(env))
        self.samples = []

    def fps_until(self, predicate, timeout, what):
        def check(line):
            fps = json.loads(line)["fps"]
            self.samples.append((time.monotonic(), fps))
            return predicate(fps)
        self.next_matching(check, timeout, what)
        return self.samples[-1][1]


def test_rate_of_the_client_in_front_then_no_recent_frames_then_waiting(netns, display, started,
                                                                        tmp_path):
    client = started(Client, "--rate", "60", "--draws", "6")
    bring_to_front(display, client.wid)
    dump = started(Dump, tmp_path / "data", 40)

    # Let the capture run for a few seconds so that `average` spans them, then hold the last
    # sample against what the client counted itself in the 1.5 s before it.
    first = dump.fps_until(lambda f: f["reason"] == PRESENTING, 20, "presentation figures")
    assert first["current"] is not None
    own = []
    poller = threading.Thread(target=lambda: own.extend(client.own_figures(6.5)))
    poller.start()
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        fps = dump.fps_until(lambda f: True, 5, "a sample")
    arrived = dump.samples[-1][0]
    poller.join()
    assert fps["reason"] == PRESENTING
    recent = [f for f in own if arrived - 1.5 <= f[0] <= arrived]
    assert recent
    assert near_one_of(fps["current"], [f[1] for f in recent], 0.02), (fps, recent)
    assert near_one_of(fps["average"], [f[2] for f in recent], 0.02), (fps, recent)
    assert fps["average"] == pytest.approx(60, rel=0.1)
    assert fps["low"] is not None and fps["low"] <= fps["average"] * 1.02

    # A client in front that stops presenting.
    client.command("pause")
    fps = dump.fps_until(lambda f: f["reason"] != PRESENTING, 10, "the end of the figures")
    assert fps == {"current": None, "average": None, "low": None, "reason": NO_RECENT}

    # Closing it: the tool ends with its process, and the thread waits again.
    client.command("quit")
    assert client.proc.wait(10) == 0
    fps = dump.fps_until(lambda f: f["reason"] == WAITING, 10, "the waiting text")
    assert fps["current"] is None
    tools = tmp_path / "data" / "tools"
    assert os.access(tools / "orvel-frametool", os.X_OK)
    assert (tools / "orvel-frametool-LICENSE.txt").read_text().startswith("MIT License")
    wait_for(lambda: not tool_processes(tools / "orvel-frametool"), 10, what="the tool to end")
    dump.stop()


def test_exit_during_a_capture_leaves_no_tool_behind(netns, display, started, tmp_path):
    client = started(Client, "--rate", "144")
    bring_to_front(display, client.wid)
    dump = started(Dump, tmp_path / "data", 6)
    dump.fps_until(lambda f: f["reason"] == PRESENTING, 20, "presentation figures")
    program = tmp_path / "data" / "tools" / "orvel-frametool"
    assert tool_processes(program)
    # The program's time runs out during the capture: it stops the thread as the exit handler
    # does, so by its own end the tool has been stopped and reaped.
    assert dump.proc.wait(30) == 0
    assert tool_processes(program) == []


def test_the_executable_stops_its_capture_when_closed(launch, display, dirs, started):
    client = started(Client, "--rate", "60")
    app = launch(ORVEL)
    program = dirs.folder / "tools" / "orvel-frametool"
    # Its own window in front is no application to capture.
    bring_to_front(display, app.wid)
    time.sleep(2)
    assert tool_processes(program) == []
    bring_to_front(display, client.wid)
    wait_for(lambda: tool_processes(program), 20, what="a capture of the client")
    request_close(display, app.wid)
    assert app.wait_exit(20) == 0
    assert tool_processes(program) == []


def run_tool(netns, display, *args, timeout=10, env=None):
    return subprocess.run(netns.cmd([TOOL, *map(str, args)]), env=display._env(env),
                          capture_output=True, text=True, timeout=timeout)


class Tool(Lines):
    """The frame tool capturing process `pid` in session `session`: its header goes to `lines`,
    and each row to `rows` as (monotonic seconds of its arrival, fields)."""

    def __init__(self, netns, display, pid, session, env=None):
        self.rows = []
        super().__init__(netns.cmd([TOOL, "--session_name", session, "--process_id", pid,
                                    *CAPTURE_ARGS]), display._env(env))

    def _pump(self):
        for line in self.proc.stdout:
            if line.startswith("Application,"):
                self.lines.put(line.rstrip("\n"))
            else:
                self.rows.append((time.monotonic(), line.rstrip("\n").split(",")))
        self.lines.put(None)

    def rows_by(self, at):
        return sum(1 for arrived, _ in list(self.rows) if arrived <= at)


def capture_rows(netns, display, client, name, presenting, env=None):
    """Runs the tool against the paused client, lets `presenting(tool)` drive it and stops the
    tool with its stop command; returns the tool's rows and the client's count of frames
    meanwhile."""
    client.command("pause")
    before = client.settled_count()
    session = f"Test-{os.getpid()}-{name}"
    tool = Tool(netns, display, client.proc.pid, session, env)
    try:
        # The tool has subscribed once its header is out.
        header = tool.next_matching(lambda l: True, 10, "the header")
        assert header == "Application,ProcessID,SwapChainAddress,TimeInSeconds,MsBetweenPresents"
        presenting(tool)
        client.command("pause")
        after = client.settled_count()
        res = run_tool(netns, display, "--session_name", session, "--terminate_existing_session",
                       env=env)
        assert res.returncode == 0, res.stderr
        assert tool.proc.wait(10) == 0
    finally:
        tool.stop()
    assert tool.lines.get(timeout=10) is None  # all of its output is in
    return [fields for _, fields in tool.rows], after - before


def test_the_tool_writes_one_row_per_presented_frame_not_per_drawing_request(netns, display,
                                                                             started):
    client = started(Client, "--rate", "60", "--draws", "20")

    def presenting(_tool):
        client.command("resume")
        time.sleep(2)

    rows, presented = capture_rows(netns, display, client, "rows", presenting)
    assert presented > 60
    assert len(rows) == presented
    assert {r[1] for r in rows} == {str(client.proc.pid)}
    assert {int(r[2], 16) for r in rows} == {int(client.wid)}
    intervals = [float(r[4]) for r in rows[1:]]
    assert sum(intervals) / len(intervals) == pytest.approx(1000 / 60, rel=0.1)


def test_the_tool_follows_a_window_that_the_process_opens_later(netns, display, started):
    client = started(Client, "--rate", "30")

    def presenting(_tool):
        client.command("second")
        time.sleep(1)  # the tool has seen the new window before the frames start again
        client.command("resume")
        time.sleep(1.5)

    rows, presented = capture_rows(netns, display, client, "later", presenting)
    windows = {int(r[2], 16) for r in rows}
    assert len(windows) == 2 and int(client.wid) in windows
    # Mapping the new window damages both before either presents: those first updates may give
    # each window one row without a frame time before it. Every frame time is one present.
    timed = [r for r in rows if float(r[4]) > 0]
    assert len(timed) == presented - len(windows)
    assert len(rows) - len(timed) <= 2 * len(windows)


@pytest.mark.parametrize("layout", ["two windows", "subwindow"])
def test_updates_that_arrive_together_each_give_a_row(netns, display, started, layout):
    # Each frame damages two windows at once: two windows drawn in one loop, or a window drawn
    # through a subwindow that covers it (whose drawing damages both). The faster the frames, the
    # more often the second report comes while the first is answered.
    client = started(Client, "--plain", "1", "--rate", "300" if layout == "two windows" else "100",
                     *(["--child", "1"] if layout == "subwindow" else []))
    if layout == "two windows":
        client.command("second")
        client.next_matching(lambda l: l.startswith("second "), 10, "the second window")

    def presenting(_tool):
        client.command("resume")
        time.sleep(6)

    rows, shown = capture_rows(netns, display, client, "together", presenting)
    frames = shown // 2 if layout == "two windows" else shown
    per_window = {}
    for r in rows:
        per_window[r[2]] = per_window.get(r[2], 0) + 1
    assert len(per_window) == 2 and frames > 400
    for window, count in per_window.items():
        assert count == pytest.approx(frames, rel=0.03), (window, per_window, frames)


def rows_behind(client, tool, start, rows_before=0):
    """The most frames that the client had counted since `start` (its count and the time of it)
    and the tool's rows had not yet covered, over the client's reports since then."""
    client.drain()
    return max((count - start[0]) - (tool.rows_by(at) - rows_before)
               for count, at in client.counts if at >= start[1])


def test_rows_keep_up_with_thousands_of_presents_a_second(netns, display, started):
    client = started(Client, "--rate", "0", "--draws", "1")
    seen = {}

    def presenting(tool):
        client.settled_count()
        start = client.counts[-1]
        client.command("resume")
        time.sleep(4)
        end = client.drain()
        seen.update(rate=(end[0] - start[0]) / (end[1] - start[1]),
                    behind=rows_behind(client, tool, start))

    rows, shown = capture_rows(netns, display, client, "fast", presenting)
    assert seen["rate"] > 3000, seen  # more than one read of the socket per batch holds
    assert len(rows) == shown
    # Rows a batch or two behind at most; 0.3 s leaves room for a busy machine.
    assert seen["behind"] < 0.3 * seen["rate"], seen


def test_a_window_that_stops_presenting_is_followed_by_its_drawing_again(netns, display,
                                                                          started):
    client = started(Client, "--rate", "60")
    counts = {}

    def presenting(_tool):
        for phase, seconds in (("present", 2), ("plain", 3), ("present again", 2)):
            client.command("plain" if phase == "plain" else "present")
            start = client.settled_count()
            client.command("resume")
            time.sleep(seconds)
            client.command("pause")
            counts[phase] = client.settled_count() - start

    rows, shown = capture_rows(netns, display, client, "switch", presenting)
    assert shown == sum(counts.values())
    assert {int(r[2], 16) for r in rows} == {int(client.wid)}
    # A second without completions passes before its drawing counts again, and a frame that is
    # presented gives one row, whatever came before it.
    assert counts["present"] + counts["present again"] + counts["plain"] - 1.5 * 60 <= len(rows) \
        <= shown, (len(rows), counts)


XMOVE = Path(__file__).with_name("xmove.py")


def moving(display, wid, rate, seconds, what="both"):
    """xmove.py moving and resizing window `wid` through the window manager."""
    return subprocess.Popen(display.netns.cmd(["/usr/bin/python3", XMOVE, wid, rate, seconds, what]),
                            env=display._env(), stdout=subprocess.PIPE, text=True)


@pytest.mark.parametrize("composited", [False, True], ids=["without a compositor", "with xcompmgr"])
def test_a_window_that_is_only_moved_or_resized_shows_no_frame_rate(netns, tmp_path, composited):
    # A display of its own, as the compositor changes what every window's damage is.
    display = start_display(netns)
    compositor = client = None
    try:
        if composited:
            compositor = start_compositor(display)
        client = Client(netns, display, "--rate", "60", "--plain", "1")
        client.command("pause")
        bring_to_front(display, client.wid)
        dump = Dump(netns, display, tmp_path / "data", 30)
        try:
            dump.fps_until(lambda f: f["reason"] == NO_RECENT, 20, "the capture")
            # The server paints what each move or resize uncovers; the program draws nothing.
            mover = moving(display, client.wid, 20, 6)
            since = time.monotonic()
            while mover.poll() is None:
                dump.fps_until(lambda f: True, 5, "a sample")
            assert mover.stdout.read().startswith("configured ")
            during = [fps for at, fps in dump.samples if at > since + 1]
            assert during and all(fps["reason"] == NO_RECENT for fps in during), during
        finally:
            dump.stop()

        # While it draws, its own frames still count, less the few that a move's damage takes in
        # (a frame drawn as the window moves). At a rate prime to the client's, the moves meet
        # its frames at every phase, as a hand's do.
        def presenting(_tool):
            client.command("resume")
            mover = moving(display, client.wid, 23, 5)
            assert mover.wait(30) == 0

        rows, drawn = capture_rows(netns, display, client, "moved", presenting)
        assert drawn > 200
        assert len(rows) == pytest.approx(drawn, rel=0.1)
    finally:
        if client:
            client.stop()
        if compositor:
            stop_process(compositor)
        display.close()


def test_a_silent_connection_to_the_stop_socket_holds_up_no_row(netns, display, started,
                                                                  tmp_path):
    client = started(Client, "--rate", "60")
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    env = {"XDG_RUNTIME_DIR": str(runtime)}
    session = f"Test-{os.getpid()}-silent"
    seen = {}

    def presenting(tool):
        silent = []
        try:
            # As many as the socket's backlog holds, each saying nothing.
            for _ in range(4):
                s = socket.socket(socket.AF_UNIX)
                s.connect(str(runtime / "orvel-frametool" / session))
                silent.append(s)
            client.settled_count()
            start, rows = client.counts[-1], len(tool.rows)
            client.command("resume")
            time.sleep(3)
            seen.update(behind=rows_behind(client, tool, start, rows))
            # A stop that comes meanwhile is taken at once.
            res = run_tool(netns, display, "--session_name", session, "--terminate_existing_session",
                           env=env)
            seen.update(stop=res.returncode, stderr=res.stderr)
        finally:
            for s in silent:
                s.close()

    client.command("pause")
    client.settled_count()
    tool = Tool(netns, display, client.proc.pid, session, env)
    try:
        tool.next_matching(lambda l: True, 10, "the header")
        presenting(tool)
        assert tool.proc.wait(10) == 0
    finally:
        tool.stop()
    assert seen["stop"] == 0, seen["stderr"]
    # At 60 frames a second the rows are a batch behind; 0.5 s leaves room for a busy machine.
    assert seen["behind"] < 30, seen


def test_the_tool_ends_with_its_process_and_refuses_bad_command_lines(netns, display, started):
    client = started(Client, "--rate", "30")
    session = f"Test-{os.getpid()}-exit"
    tool = Lines(netns.cmd([TOOL, "--session_name", session, "--process_id", client.proc.pid,
                            *CAPTURE_ARGS]), display._env())
    try:
        tool.next_matching(lambda l: True, 10, "the header")
        client.command("quit")
        assert tool.proc.wait(10) == 0
    finally:
        tool.stop()

    res = run_tool(netns, display, "--session_name", session, "--terminate_existing_session")
    assert res.returncode == 1 and "no capture" in res.stderr
    res = run_tool(netns, display, "--session_name", session, "--process_id", "1")
    assert res.returncode == 2 and res.stderr.startswith("orvel-frametool: ") and "usage:" in res.stderr


def test_the_tool_ends_when_its_output_is_no_longer_read(netns, display, started):
    client = started(Client, "--rate", "60")
    session = f"Test-{os.getpid()}-pipe"
    tool = subprocess.Popen(netns.cmd([TOOL, "--session_name", session, "--process_id",
                                       client.proc.pid, *CAPTURE_ARGS]),
                            env=display._env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        assert tool.stdout.readline().startswith(b"Application,")
        tool.stdout.close()
        assert tool.wait(10) == 0
    finally:
        stop_process(tool)


def write_xauthority(path: Path, cookie: bytes):
    """One MIT-MAGIC-COOKIE-1 entry for any local display (family FamilyWild)."""
    def field(b):
        return len(b).to_bytes(2, "big") + b
    path.write_bytes((0xFFFF).to_bytes(2, "big") + field(b"") + field(b"") +
                     field(b"MIT-MAGIC-COOKIE-1") + field(cookie))


def test_a_server_that_refuses_the_tool_gives_access_denied(netns, tmp_path):
    auth = tmp_path / "server-auth"
    write_xauthority(auth, os.urandom(16))
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(netns.cmd(["Xvfb", "-displayfd", write_end, "-auth", auth,
                                       "-nolisten", "tcp", "-noreset"]),
                            pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as r:
            number = r.readline().strip()
        env = {"PATH": os.environ["PATH"], "DISPLAY": f":{number}",
               "XAUTHORITY": str(tmp_path / "no-such-file")}
        res = subprocess.run(netns.cmd([TOOL, "--session_name", f"Test-{os.getpid()}-auth",
                                        "--process_id", os.getpid(), *CAPTURE_ARGS]),
                             env=env, capture_output=True, text=True, timeout=10)
        assert res.returncode == 1
        assert any("access denied" in line.lower() for line in res.stderr.splitlines()), res.stderr
    finally:
        stop_process(xvfb)


# Programs that draw without Present: glxgears on Mesa's software renderer puts each finished
# frame with (MIT-SHM) PutImage, which the tool follows through Damage.

GLXGEARS = shutil.which("glxgears")
# 15 bytes of it are what the kernel keeps as the process name: "x", four whole characters and
# two of the three bytes of the fifth.
CUT_NAME = "xゲームテスト"


class Gears(Lines):
    """glxgears unthrottled; `rates` holds each of its "N frames in T seconds = R FPS" reports
    with the monotonic time it arrived."""

    REPORT = re.compile(r"(\d+) frames in ([\d.]+) seconds = ([\d.]+) FPS")

    def __init__(self, netns, display, program):
        # A window big enough that a frame takes milliseconds to draw: the tool tells frames
        # apart by answering each damage report before the next frame comes, which beside a
        # machine's worth of other load it cannot always do at a thousand frames a second.
        super().__init__(netns.cmd([program, "-geometry", "640x640"]),
                         display._env({"vblank_mode": "0"}))
        self.rates = []
        # It names its window but sets no _NET_WM_PID; the tests run one at a time.
        self.wid = wait_for(lambda: display.x(["xdotool", "search", "--onlyvisible", "--name",
                                               "^glxgears$"], check=False).split(), 20,
                            what="the glxgears window")[-1]
        threading.Thread(target=self._reports, daemon=True).start()

    def _pump(self):  # its reports come on standard output
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def _reports(self):
        while (line := self.lines.get()) is not None:
            if m := self.REPORT.search(line):
                self.rates.append((time.monotonic(), float(m.group(3))))


@pytest.mark.skipif(not GLXGEARS, reason="glxgears (mesa-utils) is not installed")
@pytest.mark.parametrize("name", ["glxgears", CUT_NAME])
def test_a_program_that_draws_without_present_has_its_own_rate(netns, display, started, tmp_path,
                                                                name):
    program = tmp_path / name
    shutil.copy(GLXGEARS, program)
    gears = started(Gears, program)
    if name == CUT_NAME:
        comm = Path(f"/proc/{gears.proc.pid}/comm").read_bytes().rstrip(b"\n")
        assert len(comm) == 15 and comm.startswith("xゲームテ".encode())
    bring_to_front(display, gears.wid)
    dump = started(Dump, tmp_path / "data", 40)
    dump.fps_until(lambda f: f["reason"] == PRESENTING, 20, "figures of glxgears")
    since = time.monotonic()
    # Beside other load, glxgears' own rate moves by a third from one second to the next, and it
    # reports it over 5 s: the `current` of the samples that cover a report's time, each over
    # the second before it, is held against that report on the whole.
    reports = lambda: [(at, rate) for at, rate in gears.rates if at - 4.5 >= since]
    deadline = time.monotonic() + 30
    while len(reports()) < 2:
        assert time.monotonic() < deadline, f"glxgears reported only {gears.rates}"
        dump.fps_until(lambda f: True, 5, "a sample")
    dump.stop()
    for at, rate in reports():
        inside = [fps for t, fps in dump.samples if at - 4.2 <= t <= at + 0.2]
        assert inside and all(fps["reason"] == PRESENTING for fps in inside), inside
        mean = sum(fps["current"] for fps in inside) / len(inside)
        assert mean == pytest.approx(rate, rel=0.15), (rate, [fps["current"] for fps in inside])


def test_an_idle_program_shows_no_recent_frames(netns, display, started, tmp_path):
    client = started(Client, "--rate", "60")
    client.command("pause")
    bring_to_front(display, client.wid)
    dump = started(Dump, tmp_path / "data", 12)
    fps = dump.fps_until(lambda f: f["reason"] not in (WAITING, ""), 20, "the first figures")
    for _ in range(4):
        assert fps == {"current": None, "average": None, "low": None, "reason": NO_RECENT}
        fps = dump.fps_until(lambda f: True, 5, "a sample")
    dump.stop()


# A tool that leaves behind a process of its own session holding its output pipes, and whose stop
# command does nothing.
HOLDING_TOOL = """#!/bin/sh
case " $* " in *" --terminate_existing_session "*) exit 0 ;; esac
setsid sh -c 'echo $$ > "$ORVEL_TEST_HOLDER"; exec sleep 120' &
exec sleep 120
"""


def test_exit_is_bounded_when_a_descendant_of_the_tool_holds_its_pipes(netns, display, started,
                                                                       tmp_path):
    tool = tmp_path / "holding-tool"
    tool.write_text(HOLDING_TOOL)
    holder = tmp_path / "holder.pid"
    client = started(Client, "--rate", "60")
    bring_to_front(display, client.wid)
    dump = started(Dump, tmp_path / "data", 5, tool=tool, env={"ORVEL_TEST_HOLDER": str(holder)})
    try:
        dump.fps_until(lambda f: f["reason"] == NO_RECENT, 20, "the capture")
        wait_for(lambda: holder.exists() and holder.read_text().strip(), 10, what="the holder")
        holder_pid = int(holder.read_text())
        assert os.getsid(holder_pid) == holder_pid  # out of the tool's group
        # The stop command, the end of the tool's group and the readers' end all have limits
        # (2 s each); the holder keeps the pipes for 120 s.
        assert dump.proc.wait(30) == 0
    finally:
        if holder.exists() and holder.read_text().strip():
            try:
                os.kill(int(holder.read_text()), signal.SIGKILL)
            except ProcessLookupError:
                pass


NOBODY = ["setpriv", "--reuid", "nobody", "--regid", "nogroup", "--clear-groups", "--"]
# Binds, as another user, the names that a session's socket could have had: the abstract name,
# and the session's name as a socket in /tmp.
SQUATTER = """
import os, socket, sys, time
session = sys.argv[1]
held = []
for address in ("\\0orvel-frametool/" + session, "/tmp/" + session):
    s = socket.socket(socket.AF_UNIX)
    s.bind(address)
    s.listen()
    held.append(s)
print("bound", flush=True)
sys.stdin.read()
os.unlink("/tmp/" + session)
"""


def test_another_user_can_neither_block_nor_stop_a_capture(netns, display, started, tmp_path):
    client = started(Client, "--rate", "60")
    session = f"Test-{os.getpid()}-squat"
    squatter = Lines(netns.cmd([*NOBODY, sys.executable, "-c", SQUATTER, session]), display._env(),
                     stdin=subprocess.PIPE)
    try:
        squatter.next_matching(lambda l: l == "bound", 10, "the other user's sockets")
        tool = Lines(netns.cmd([TOOL, "--session_name", session, "--process_id", client.proc.pid,
                                *CAPTURE_ARGS]), display._env())
        try:
            tool.next_matching(lambda l: l.startswith("orvel-present-c,"), 10, "a row")
            # Another user's stop does not reach it, and says so.
            res = subprocess.run(netns.cmd([*NOBODY, TOOL, "--session_name", session,
                                            "--terminate_existing_session"]),
                                 env=display._env(), capture_output=True, text=True, timeout=10)
            assert res.returncode != 0
            tool.next_matching(lambda l: l.startswith("orvel-present-c,"), 10, "rows after it")
            res = run_tool(netns, display, "--session_name", session, "--terminate_existing_session")
            assert res.returncode == 0, res.stderr
            assert tool.proc.wait(10) == 0
        finally:
            tool.stop()
    finally:
        squatter.proc.stdin.close()
        squatter.stop()


def test_a_stop_from_another_user_that_reaches_the_capture_is_refused(netns, display, started):
    # The capture runs as nobody with a folder of its own; root reaches any folder, but its stop
    # is still not nobody's.
    client = started(Client, "--rate", "60")
    runtime = Path(tempfile.mkdtemp(prefix="orvel-nobody-"))  # where nobody can reach it
    shutil.chown(runtime, "nobody", "nogroup")
    env = display._env({"XDG_RUNTIME_DIR": str(runtime)})
    session = f"Test-{os.getpid()}-refused"
    tool = Lines(netns.cmd([*NOBODY, TOOL, "--session_name", session, "--process_id",
                            client.proc.pid, *CAPTURE_ARGS]), env)
    try:
        tool.next_matching(lambda l: l.startswith("orvel-present-c,"), 10, "a row")
        res = subprocess.run(netns.cmd([TOOL, "--session_name", session,
                                        "--terminate_existing_session"]),
                             env=env, capture_output=True, text=True, timeout=10)
        assert res.returncode == 1 and "refused" in res.stderr, res.stderr
        tool.next_matching(lambda l: l.startswith("orvel-present-c,"), 10, "rows after it")
    finally:
        tool.stop()
        shutil.rmtree(runtime)


# Opens connections to the display until the server has no room for another; keeps them until its
# standard input ends.
FILLER = """
import socket, struct, sys
display = sys.argv[1].lstrip(":")
held = []
while True:
    s = socket.socket(socket.AF_UNIX)
    s.connect("\\0/tmp/.X11-unix/X" + display)
    s.sendall(b"l\\0" + struct.pack("<HHHH2x", 11, 0, 0, 0))
    status = s.recv(1)
    if status != b"\\1":
        print("full", s.recv(4096)[7:].decode(errors="replace"), flush=True)
        break
    held.append(s)
sys.stdin.read()
"""


def test_a_server_without_room_for_the_tool_is_no_denial(netns, tmp_path):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(netns.cmd(["Xvfb", "-displayfd", write_end, "-maxclients", "64",
                                       "-nolisten", "tcp", "-nolisten", "unix", "-noreset"]),
                            pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    filler = None
    try:
        with os.fdopen(read_end) as r:
            number = r.readline().strip()
        env = {"PATH": os.environ["PATH"], "DISPLAY": f":{number}"}
        filler = Lines(netns.cmd([sys.executable, "-c", FILLER, number]), env, stdin=subprocess.PIPE)
        full = filler.next_matching(lambda l: l.startswith("full"), 20, "a full server")
        assert "Maximum number of clients" in full
        res = subprocess.run(netns.cmd([TOOL, "--session_name", f"Test-{os.getpid()}-full",
                                        "--process_id", os.getpid(), *CAPTURE_ARGS]),
                             env=env, capture_output=True, text=True, timeout=10)
        assert res.returncode == 1
        assert "no room" in res.stderr and "access denied" not in res.stderr.lower(), res.stderr
    finally:
        if filler:
            filler.proc.stdin.close()
            filler.stop()
        stop_process(xvfb)
