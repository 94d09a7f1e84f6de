"""The real executable starting itself again in place. A web process killed as soon as it shows,
while the page restarts after its web process ended, dies before it reports its pid; WebKit then
ends its host with "readPIDFromPeer: ...", and Orvel runs its executable again in the same
process instead, at most five times a minute."""

from __future__ import annotations

import json
import os
import signal
import time

import pytest

from conftest import geometry, move, process_name, wait_for
from test_frames import CLIENT, Client, bring_to_front, started, tool_processes  # noqa: F401 (fixture)

ABORT = "readPIDFromPeer:"
AGAIN = "starting Orvel again"


def children(pid):
    """(pid, state) of each child of `pid`; state "Z" for one that ended and was not reaped."""
    found = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/children") as f:
                pids = [int(p) for p in f.read().split()]
        except OSError:
            continue
        for child in pids:
            try:
                with open(f"/proc/{child}/stat") as f:
                    found.append((child, f.read().rsplit(")", 1)[1].split()[0]))
            except OSError:
                pass
    return found


def live_web_processes(pid):
    return [c for c, state in children(pid) if state != "Z" and process_name(c) == "WebKitWebProces"]


def descriptors(pid):
    """The targets of the process's open descriptors."""
    out = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            out.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
        except OSError:
            pass
    return out


def abort_web_launch(running, before_kill=lambda: None, timeout=60):
    """Kills the page's web process, and then each new one as soon as it shows, until WebKit
    aborts a launch; `before_kill` runs just before each new one is killed. Returns once Orvel
    has logged the abort, with the pids it killed."""
    before = running.output().count(ABORT)
    first = wait_for(lambda: live_web_processes(running.pid) or not running.alive(), timeout,
                     what="the page's web process")
    assert running.alive(), running.output()
    gone = set(first)
    for p in first:
        os.kill(p, signal.SIGKILL)
    deadline = time.monotonic() + timeout
    while running.output().count(ABORT) == before:
        assert running.alive(), running.output()
        assert time.monotonic() < deadline, "no launch abort:\n" + running.output()
        fresh = [p for p in live_web_processes(running.pid) if p not in gone]
        if fresh:
            before_kill()
            for p in fresh:
                os.kill(p, signal.SIGKILL)
            gone.update(fresh)
        time.sleep(0.001)
    return gone


def started_again(running, relaunches, killed):
    """Waits until Orvel has started itself again `relaunches` times and shows its new window.
    A web process of the new image shows that the old image's window has gone with its display
    connection, so the window found is the new one."""
    wait_for(lambda: running.output().count(AGAIN) >= relaunches or not running.alive(), 30,
             what="the relaunch")
    wait_for(lambda: set(live_web_processes(running.pid)) - killed or not running.alive(), 30,
             what="the new image's web process")
    assert running.alive(), running.output()
    running.find_window()


@pytest.mark.skipif(not CLIENT.exists(), reason="the test client is not built")
def test_relaunches_leave_no_descriptor_or_child_behind(launch, display, dirs, started):
    """Three aborts with a capture under way (an idle client in front): each new image holds
    what a first one holds, and the earlier image's web, network and frame-tool processes are
    reaped, also those that end after the new image started."""
    client = started(Client, "--rate", "60")
    client.command("pause")
    app = launch()
    program = dirs.folder / "tools" / "orvel-frametool"
    pid = app.pid

    def capturing():
        bring_to_front(display, client.wid)
        wait_for(lambda: tool_processes(program), 30, what="a capture of the client")
        time.sleep(3)  # the page and the sampler settle

    capturing()
    first = len(descriptors(pid))
    counts = [first]
    for n in range(1, 4):
        before = {c for c, _ in children(pid)}
        started_again(app, n, abort_web_launch(app))
        capturing()
        # What the earlier image started has ended and was reaped: no zombie is left.
        wait_for(lambda: not before & {c for c, _ in children(pid)}, 30,
                 what="the earlier image's children to end and be reaped")
        wait_for(lambda: not [c for c, state in children(pid) if state == "Z"], 10,
                 what="no zombie children")
        assert not [t for t in descriptors(pid) if t.endswith("/cmdline")], descriptors(pid)
        # Each image leaked about ten before; a few either way are the moment's own.
        wait_for(lambda: len(descriptors(pid)) <= first + 4, 20,
                 what=f"the descriptors to come back to {first}: {sorted(descriptors(pid))}")
        counts.append(len(descriptors(pid)))
    print("descriptors after each relaunch:", counts)


@pytest.mark.skipif(not CLIENT.exists(), reason="the test client is not built")
def test_the_sixth_abort_within_a_minute_saves_the_last_move_and_ends_with_a_message(launch, display,
                                                                                    dirs, started):
    client = started(Client, "--rate", "60")
    client.command("pause")
    app = launch()
    program = dirs.folder / "tools" / "orvel-frametool"
    for n in range(1, 6):
        started_again(app, n, abort_web_launch(app))
    bring_to_front(display, client.wid)
    wait_for(lambda: tool_processes(program), 30, what="a capture of the client")
    # A folder in the settings file's place fails the sampler's saves and keeps the move
    # unsaved; it goes just before the abort, so only a save at the abort can write the move.
    dirs.folder.mkdir(parents=True, exist_ok=True)
    if dirs.settings.exists():
        dirs.settings.unlink()
    dirs.settings.mkdir()
    move(display, app.wid, 40, 30)
    wait_for(lambda: geometry(display, app.wid)[:2] == (40, 30), timeout=20, what="the move")
    time.sleep(1.5)
    assert dirs.settings.is_dir()

    def unblock():
        if dirs.settings.is_dir():
            dirs.settings.rmdir()

    abort_web_launch(app, before_kill=unblock)
    status = app.wait_exit(60)
    assert json.loads(dirs.settings.read_text())["position"] == [40, 30]
    assert status == 1, app.output()
    assert app.output().count(AGAIN) == 5
    assert ("Orvel: the web view's process ended while it was starting, 6 times within a minute; "
            "Orvel ends.") in app.output()
    # It ended as a closed Orvel ends: its capture was stopped.
    assert tool_processes(program) == []
