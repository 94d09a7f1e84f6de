"""The frame-rate thread and our frame-timing tool on a real display (Xvfb with openbox, inside the
private network namespace): a test client that presents at a known rate is brought to the front,
and the samples must follow what that client itself counted."""

from __future__ import annotations

import json
import os
import queue
import signal
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import BUILD, ORVEL, request_close, stop_process, wait_for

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
    def __init__(self, netns, display, data_dir, seconds):
        super().__init__(netns.cmd([DUMP, "--seconds", seconds, "--endpoint", "192.0.2.1",
                                    "--data-dir", data_dir]), display._env())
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


def run_tool(netns, display, *args, timeout=10):
    return subprocess.run(netns.cmd([TOOL, *map(str, args)]), env=display._env(),
                          capture_output=True, text=True, timeout=timeout)


def capture_rows(netns, display, client, name, presenting):
    """Runs the tool against the paused client, lets `presenting()` drive it and stops the tool
    with its stop command; returns the tool's rows and the client's count of presents meanwhile."""
    client.command("pause")
    before = client.settled_count()
    session = f"Test-{os.getpid()}-{name}"
    tool = Lines(netns.cmd([TOOL, "--session_name", session, "--process_id", client.proc.pid,
                            *CAPTURE_ARGS]), display._env())
    try:
        # The tool has subscribed once its header is out.
        header = tool.next_matching(lambda l: True, 10, "the header")
        assert header == "Application,ProcessID,SwapChainAddress,TimeInSeconds,MsBetweenPresents"
        presenting()
        client.command("pause")
        after = client.settled_count()
        res = run_tool(netns, display, "--session_name", session, "--terminate_existing_session")
        assert res.returncode == 0, res.stderr
        assert tool.proc.wait(10) == 0
    finally:
        tool.stop()
    rows = []
    while (line := tool.lines.get(timeout=10)) is not None:
        rows.append(line.split(","))
    return rows, after - before


def test_the_tool_writes_one_row_per_presented_frame_not_per_drawing_request(netns, display,
                                                                             started):
    client = started(Client, "--rate", "60", "--draws", "20")

    def presenting():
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

    def presenting():
        client.command("second")
        time.sleep(1)  # the tool has seen the new window before the frames start again
        client.command("resume")
        time.sleep(1.5)

    rows, presented = capture_rows(netns, display, client, "later", presenting)
    windows = {int(r[2], 16) for r in rows}
    assert len(windows) == 2 and int(client.wid) in windows
    assert len(rows) == presented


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
