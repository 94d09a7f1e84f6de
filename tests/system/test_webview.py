"""The web-view shell seen from inside its own page: the self-test build of Orvel serves a test
page that checks the command channel, the content security policy, the refused operations,
events and window sizing, and prints one result line per check to stdout."""

from __future__ import annotations

import json
import os
import re
import signal
import subprocess
from pathlib import Path

import pytest

from conftest import (BUILD, FONT_SETTINGS, Dirs, XSettings, descendants, font_display, geometry, process_name,
                      request_close, start_display, start_program, stop_process, wait_for, window_state)

SELFTEST = BUILD / "core/src/shell/orvel-selftest"
MARK = "ORVEL-SELFTEST "
DONE = "ORVEL-SELFTEST-DONE"
PRESSED = "ORVEL-SELFTEST-PRESSED"
VIEWPORT = "ORVEL-SELFTEST-VIEWPORT "  # each size the page is laid out at: "424x572@1"
ASKED = "ORVEL-SELFTEST-ASKED "  # the size as the page sees it on the key V


def web_processes(pid):
    """The web view's content processes started by the program `pid`."""
    return [p for p in descendants(pid) if process_name(p) == "WebKitWebProces"]


def results(running):
    """The page's results so far, by check name."""
    out = {}
    for line in running.output().splitlines():
        at = line.find(MARK)
        if at >= 0:
            entry = json.loads(line[at + len(MARK):])
            out[entry["name"]] = entry
    return out


def wait_done(running):
    wait_for(lambda: DONE in running.output() or not running.alive(), timeout=60,
             what="the self-test page to finish")
    assert running.alive(), running.output()
    return results(running)


def run_selftest(launch):
    running = launch(SELFTEST)
    return running, wait_done(running)


@pytest.fixture(scope="module")
def selftest(netns, display, tmp_path_factory):
    """One run of the self-test page, shared by the checks that only read its results."""
    if not SELFTEST.exists():
        pytest.skip(f"{SELFTEST} is not built")
    root = tmp_path_factory.mktemp("selftest")
    running = start_program(netns, display, Dirs(root / "run"), SELFTEST, root / "selftest.log")
    try:
        running.find_window()
        yield running, wait_done(running)
    finally:
        running.stop()


# check name -> what its detail must be (None: only that it passed)
EXPECTED = {
    "in-shell": None,
    "preferences": '{"endpoint":"1.1.1.1","position":null,"pinned":true,"seconds":60}',
    "unknown-command": "Unknown command nope.",
    "unknown-command-case": "Unknown command Preferences.",
    "missing-argument": None,
    "mistyped-argument": None,
    "inline-script-blocked": "blocked",
    "fetch-elsewhere-fails": "blocked by connect-src",
    "fetch-loopback-fails": "blocked by connect-src",
    "fetch-own-origin-fails": "blocked by connect-src",
    "data-image-loads": "loaded",
    "far-image-blocked": "failed",
    "toggle-maximize-refused": "Operation toggle_maximize is not allowed on window main.",
    "other-window-refused": "Operation close is not allowed on window other.",
    "operation-argument-checked": "Operation set_size is missing its argument height.",
    "sample-event": None,
    "local-storage": "none",
    "set-size-beyond-screen": None,
    "set-size": "424x134",
    "navigation-refused": "stayed",
    "link-click-stays": "stayed",
}


@pytest.mark.parametrize("name", EXPECTED)
def test_page_check(selftest, name):
    _, checks = selftest
    assert name in checks, f"the page did not report {name}"
    entry = checks[name]
    assert entry["ok"], f"{name}: {entry['detail']}"
    if EXPECTED[name] is not None:
        assert entry["detail"] == EXPECTED[name]


def test_the_page_ran_once(selftest):
    _, checks = selftest
    assert "reloaded" not in checks, checks["reloaded"]["detail"]


def test_missing_argument_names_argument_and_command(selftest):
    _, checks = selftest
    assert checks["missing-argument"]["detail"] == "Command configure is missing its argument endpoint."


def test_sample_payload_is_the_whole_sample(selftest):
    _, checks = selftest
    keys = checks["sample-event"]["detail"].split(",")
    assert keys[:4] == ["cpu", "gpu", "ramBytes", "totalBytes"]


def test_set_size_reaches_the_window(selftest):
    running, _ = selftest
    wait_for(lambda: geometry(running.display, running.wid)[2:] == (424, 134), timeout=20,
             what="the window to be 424x134")
    out = running.display.x(["xwininfo", "-id", running.wid])
    assert re.search(r"Width: 424\b", out) and re.search(r"Height: 134\b", out), out


def test_set_size_beyond_the_screen_stops_at_the_screen(selftest):
    running, checks = selftest
    width, height = map(int, checks["set-size-beyond-screen"]["detail"].split("x"))
    screen_w, screen_h = running.display.size
    assert 424 < width <= screen_w and 572 < height <= screen_h
    assert running.alive()


def test_page_comes_back_after_its_web_process_ends(launch):
    running, _ = run_selftest(launch)
    [web] = web_processes(running.pid)
    os.kill(web, signal.SIGKILL)
    wait_for(lambda: running.output().count(DONE) >= 2 or not running.alive(), timeout=60,
             what="the page to run again")
    assert running.alive(), running.output()
    assert web not in web_processes(running.pid)
    wait_for(lambda: geometry(running.display, running.wid)[2:] == (424, 134), timeout=20,
             what="the new page's size request")


def test_page_comes_back_when_the_replacement_web_process_ends_at_once(launch):
    """The new web process killed as soon as it shows, while the page restarts: the window and
    the process stay, and the page runs again once a web process is left alone."""
    running, _ = run_selftest(launch)
    [first] = web_processes(running.pid)
    os.kill(first, signal.SIGKILL)
    gone = {first}
    for _ in range(2):
        fresh = wait_for(lambda: [p for p in web_processes(running.pid) if p not in gone]
                         or not running.alive(), timeout=60, interval=0.001,
                         what="a new web process")
        assert running.alive(), running.output()
        os.kill(fresh[0], signal.SIGKILL)
        gone.add(fresh[0])
    wait_for(lambda: running.output().count(DONE) >= 2 or not running.alive(), timeout=90,
             what="the page to run again")
    assert running.alive(), running.output()
    assert running.find_window()


LISTENER = """
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 47123))
s.listen(16)
print("ready", flush=True)
while True:
    c, _ = s.accept()
    print("connection", flush=True)
    c.close()
"""


def test_no_connection_from_hints_or_links_in_the_page(netns, launch, tmp_path):
    """The self-test page carries preconnect, DNS-prefetch and prefetch hints and a link with a
    ping, all to a loopback port, and clicks the link: nobody connects to that port."""
    log = tmp_path / "listener.log"
    with open(log, "w") as out:
        listener = subprocess.Popen(netns.cmd(["/usr/bin/python3", "-c", LISTENER]), stdout=out,
                                    text=True)
    try:
        wait_for(lambda: "ready" in log.read_text(), timeout=20, what="the listener")
        running, checks = run_selftest(launch)
        assert checks["link-click-stays"]["ok"]
        subprocess.run(["sleep", "2"])
        running.stop()
    finally:
        stop_process(listener)
    assert "connection" not in log.read_text()


def test_close_operation_ends_the_process(launch):
    running, _ = run_selftest(launch)
    x, y, _, _ = geometry(running.display, running.wid)
    running.display.x(["xdotool", "mousemove", x + 375, y + 30, "click", "1"])
    assert running.wait_exit() == 0


def test_drag_region_moves_the_window(launch):
    running, _ = run_selftest(launch)
    d, wid = running.display, running.wid
    x, y, _, _ = geometry(d, wid)
    d.x(["xdotool", "mousemove", x + 200, y + 30, "mousedown", "1"])
    # Moves made before the shell begins the drag are not the drag's.
    wait_for(lambda: PRESSED in running.output(), timeout=20, what="the shell to take the press")
    for step in range(1, 11):
        d.x(["xdotool", "mousemove", x + 200 + 15 * step, y + 30 + 10 * step])
    d.x(["xdotool", "mouseup", "1"])
    wait_for(lambda: geometry(d, wid)[:2] == (x + 150, y + 100), timeout=20,
             what="the window to follow the drag")


def test_double_press_on_drag_region_does_not_maximise(launch):
    running, _ = run_selftest(launch)
    d, wid = running.display, running.wid
    before = geometry(d, wid)
    d.x(["xdotool", "mousemove", before[0] + 200, before[1] + 30, "click", "--repeat", "2",
         "--delay", "80", "1"])
    d.x(["xdotool", "sleep", "0.5"])
    assert geometry(d, wid) == before
    assert not window_state(d, wid) & {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
    assert running.alive()


def test_local_storage_survives_a_restart(launch):
    first, _ = run_selftest(launch)
    # Closed as a user closes it: killing the web view's processes could lose the unflushed write.
    first.find_window()
    request_close(first.display, first.wid)
    assert first.wait_exit() == 0
    _, checks = run_selftest(launch)
    assert checks["local-storage"] == {"name": "local-storage", "ok": True, "detail": "1"}


def reported(running, mark):
    """The sizes the page reported under `mark` so far, in order."""
    return [line.split(mark, 1)[1].strip() for line in running.output().splitlines() if mark in line]


@pytest.mark.parametrize("dpi, env, scale", FONT_SETTINGS.values(), ids=FONT_SETTINGS)
def test_the_page_is_laid_out_at_the_window_size_at_every_font_setting(netns, tmp_path, dpi, env, scale):
    """The web view zooms the page by the font resolution over 96 while the window keeps its
    logical size: the page must still be laid out at 424 x 572 CSS pixels, drawn at the window
    scale."""
    display = font_display(netns, dpi)
    try:
        running = start_program(netns, display, Dirs(tmp_path / "run"), SELFTEST, tmp_path / "selftest.log", env)
        try:
            running.find_window()
            first = wait_for(lambda: reported(running, VIEWPORT), what="the page's first layout")[0]
            assert geometry(display, running.wid)[2:] == (424 * scale, 572 * scale)
        finally:
            running.stop()
    finally:
        display.close()
    assert first == f"424x572@{scale}"


def test_the_page_keeps_its_size_when_the_font_resolution_changes(netns, tmp_path):
    """A settings daemon changes Xft/DPI while the page runs, as a desktop's font settings do: the
    web view follows it with its zoom, and the page must keep its size through every change."""
    display = start_display(netns)
    settings = XSettings(display, {"Xft/DPI": 96 * 1024})
    try:
        running = start_program(netns, display, Dirs(tmp_path / "run"), SELFTEST, tmp_path / "selftest.log")
        try:
            running.find_window()
            wait_done(running)
            display.x(["xdotool", "windowactivate", "--sync", running.wid], check=False)
            seen = []
            for dpi in (192, 120, 144, 96):
                settings.set("Xft/DPI", dpi * 1024)
                count = len(reported(running, ASKED))
                display.x(["xdotool", "key", "v"])
                seen.append(wait_for(lambda: reported(running, ASKED)[count:], what="the page's answer")[0])
        finally:
            running.stop()
    finally:
        settings.close()
        display.close()
    assert seen == ["424x134@1"] * 4


OUTSIDE_SHELL = r"""
const shell = await import(process.argv[1]);
const outcomes = {};
const settle = async (name, promise) => {
  try { outcomes[name] = { resolved: await promise }; }
  catch (e) { outcomes[name] = { rejected: e, type: typeof e }; }
};
outcomes.inShell = shell.isInShell();
await settle('invoke', shell.invoke('preferences'));
await settle('listen', shell.listen('orvel-sample', () => {}));
const w = shell.getCurrentWindow();
for (const name of ['minimize', 'close']) await settle(name, w[name]());
await settle('setSize', w.setSize(424, 134));
await settle('setAlwaysOnTop', w.setAlwaysOnTop(true));
await settle('setSkipTaskbar', w.setSkipTaskbar(false));
console.log(JSON.stringify(outcomes));
"""


def test_page_interface_outside_the_shell_rejects_with_text():
    """Imported by Node (no window, no document), nothing throws and every call rejects with
    the same plain text."""
    shell_js = Path(__file__).resolve().parents[2] / "web/src/shell.js"
    res = subprocess.run(["node", "--input-type=module", "-e", OUTSIDE_SHELL, shell_js.as_uri()],
                         capture_output=True, text=True, timeout=30)
    assert res.returncode == 0, res.stderr
    outcomes = json.loads(res.stdout)
    assert outcomes.pop("inShell") is False
    for name, outcome in outcomes.items():
        assert outcome == {"rejected": "Orvel is not running inside its desktop shell.",
                           "type": "string"}, name
