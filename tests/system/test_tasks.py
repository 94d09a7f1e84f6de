"""The window list, the window actions, power status and panels through the real dispatcher and
backends (orvel-call), on the test display with openbox, against small windows of our own."""

import json
import os
import subprocess
import time
import sys
from pathlib import Path

import pytest

from conftest import BUILD, geometry, start_display, stop_process, wait_for

CALL = BUILD / "tests/tools/orvel-call"
XWINDOWS = Path(__file__).with_name("xwindows.py")
XLISTWM = Path(__file__).with_name("xlistwm.py")

pytestmark = pytest.mark.skipif(not CALL.exists(), reason="orvel-call is not built")


def call(display, command, args=None, env=None):
    """(ok, answer): the parsed JSON answer, or the rejection's text."""
    argv = [CALL, command] + ([json.dumps(args)] if args is not None else [])
    # Set inside the namespace, so that a test's PATH changes what orvel-call finds, not nsenter.
    argv = ["/usr/bin/env", *(f"{k}={v}" for k, v in (env or {}).items()), *argv]
    res = subprocess.run(display.netns.cmd(argv), env=display._env(), capture_output=True,
                         text=True, timeout=60)
    line = res.stdout.strip()
    if res.returncode == 0:
        return True, json.loads(line)
    assert res.returncode == 1 and line.startswith("error: "), (res.returncode, res.stdout, res.stderr)
    return False, line[len("error: "):]


class Windows:
    """A process of ours holding X windows with chosen properties."""

    def __init__(self, display, layout):
        self.proc = subprocess.Popen(display.netns.cmd(["/usr/bin/python3", XWINDOWS, json.dumps(layout)]),
                                     env=display._env(), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        assert line and line[0] == "ready", line
        self.ids = {name: int(wid) for name, wid in (item.split("=") for item in line[1:])}

    def wait_closed(self):
        line = self.proc.stdout.readline().split()
        assert line[:1] == ["closed"], line
        return line[1]

    def stop(self):
        self.proc.stdin.close()
        stop_process(self.proc)


@pytest.fixture
def windows(display):
    made = []

    def make(layout, on=None):
        w = Windows(on or display, layout)
        made.append(w)
        return w

    yield make
    for w in made:
        w.stop()


@pytest.fixture(scope="module")
def plain_display(netns):
    """A display whose server lacks the X-Resource extension, as some nested and remote ones do."""
    d = start_display(netns, size="1280x1024", args=("-extension", "X-Resource"))
    yield d
    d.close()


@pytest.fixture(scope="module")
def list_only_display(netns):
    """A display whose window manager keeps only the client list, no stacking list (like dwm)."""
    d = start_display(netns, size="1280x1024", wm=False)
    d.wm = subprocess.Popen(d.netns.cmd(["/usr/bin/python3", XLISTWM]), env=d._env(),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        assert d.wm.stdout.readline().strip() == "ready"
    except BaseException:
        d.close()
        raise
    yield d
    d.close()


def listed(display, pid):
    ok, answer = call(display, "task_list")
    assert ok, answer
    return [w for w in answer if w["pid"] == pid]


SPEC = [
    {"name": "normal", "title": "Notes <b>one</b> & \u00e9"},
    {"name": "child", "title": "A dialog", "transient_for": "normal"},
    {"name": "utility", "title": "A palette", "type": "UTILITY"},
    {"name": "untitled"},
    {"name": "away", "title": "On desktop two", "desktop": 1},
    {"name": "mini", "title": "Minimised one", "minimized": True},
    {"name": "stubborn", "title": "Takes no close", "delete": False},
]


def test_lists_exactly_the_qualifying_windows_with_real_facts(display, windows):
    w = windows(SPEC)
    rows = listed(display, w.proc.pid)
    by_title = {r["title"]: r for r in rows}
    assert set(by_title) == {"Notes <b>one</b> & \u00e9", "Minimised one", "Takes no close"}
    assert [r["minimized"] for r in rows] == [r["title"] == "Minimised one" for r in rows]
    row = by_title["Notes <b>one</b> & \u00e9"]
    assert list(row) == ["key", "app", "title", "pid", "memory", "minimized"]
    exe = Path(os.readlink(f"/proc/{w.proc.pid}/exe")).name
    assert row["app"] == exe.rsplit(".", 1)[0] if "." in exe[1:] else exe
    assert row["key"].startswith(f"{w.ids['normal']:x}-{w.proc.pid}-")
    assert row["memory"] > 1 << 20  # a Python process holds more than a MiB
    assert len({r["key"] for r in rows}) == len(rows)


def test_hostile_titles_arrive_as_safe_text(display, windows):
    w = windows([{"name": "long", "title": "x" * 10_000},
                 {"name": "bad", "title": "hex:" + b"bad \xff\xfe <script>\x01\x1b".hex()}])
    rows = {r["key"].split("-")[0]: r for r in listed(display, w.proc.pid)}
    assert rows[f"{w.ids['long']:x}"]["title"] == "x" * 511
    assert rows[f"{w.ids['bad']:x}"]["title"] == "bad \ufffd\ufffd <script>\x01\x1b"


def test_titles_in_every_text_type_of_wm_name(display, windows):
    # What an Xt or Xaw program sets: COMPOUND_TEXT, switching character sets by escape sequences
    # (Cyrillic, back to Latin-1, and a UTF-8 segment for what no set of its own holds).
    compound = (b"Quarterly report \x1b%G" + "\u2014".encode() + b"\x1b%@ \x1b-L" + "\u041f\u0440\u0438".encode("iso8859-5")
                + b" \x1b-Acaf\xe9 final")
    w = windows([{"name": "compound", "title": "hex:" + compound.hex(), "title_type": "COMPOUND_TEXT"},
                 {"name": "latin", "title": "hex:" + b"caf\xe9 \xbd".hex(), "title_type": "STRING"},
                 {"name": "utf8", "title": "\u00dcn\u00efcode \u2713", "title_type": "UTF8_STRING"}])
    rows = {r["key"].split("-")[0]: r["title"] for r in listed(display, w.proc.pid)}
    assert rows == {f"{w.ids['compound']:x}": "Quarterly report \u2014 \u041f\u0440\u0438 caf\u00e9 final",
                    f"{w.ids['latin']:x}": "caf\u00e9 \u00bd",
                    f"{w.ids['utf8']:x}": "\u00dcn\u00efcode \u2713"}


def key_of(display, w, name):
    prefix = f"{w.ids[name]:x}-"
    return next(r["key"] for r in listed(display, w.proc.pid) if r["key"].startswith(prefix))


def row_of(display, w, name):
    prefix = f"{w.ids[name]:x}-"
    return next((r for r in listed(display, w.proc.pid) if r["key"].startswith(prefix)), None)


def active_window(display):
    out = display.x(["xprop", "-root", "_NET_ACTIVE_WINDOW"])
    return int(out.split()[-1], 16)


def test_focus_minimise_and_close_act_on_the_right_window(display, windows):
    w = windows([{"name": "first", "title": "First"}, {"name": "second", "title": "Second"},
                 {"name": "stubborn", "title": "Stubborn", "delete": False}])
    first, second = key_of(display, w, "first"), key_of(display, w, "second")

    assert call(display, "task_action", {"key": first, "action": "focus"}) == (True, None)
    assert active_window(display) == w.ids["first"]

    assert call(display, "task_action", {"key": second, "action": "minimize"}) == (True, None)
    wait_for(lambda: row_of(display, w, "second")["minimized"], what="the minimised state")
    assert row_of(display, w, "first")["minimized"] is False
    assert call(display, "task_action", {"key": second, "action": "minimize"}) == (True, None)

    # Focus restores a minimised window first.
    assert call(display, "task_action", {"key": second, "action": "focus"}) == (True, None)
    assert active_window(display) == w.ids["second"]
    assert row_of(display, w, "second")["minimized"] is False

    assert call(display, "task_action", {"key": first, "action": "Focus"}) == (False, "Unknown window action.")
    assert call(display, "task_action", {"key": first, "action": "close"}) == (True, None)
    assert w.wait_closed() == "first"
    assert w.proc.poll() is None  # asked, never killed
    for action in ("close", "focus", "explode"):
        assert call(display, "task_action", {"key": first, "action": action}) == (
            False, "This window is no longer available.")
    assert call(display, "task_action", {"key": key_of(display, w, "stubborn"), "action": "close"}) == (
        False, "Windows refused the close request.")


def test_without_x_resource_windows_are_listed_and_acted_on(plain_display, windows):
    d = plain_display
    assert "X-Resource" not in d.x(["xdpyinfo", "-queryExtensions"])
    w = windows([{"name": "first", "title": "First"}, {"name": "second", "title": "Second"}], on=d)
    rows = listed(d, w.proc.pid)
    assert sorted(r["title"] for r in rows) == ["First", "Second"]
    first, second = key_of(d, w, "first"), key_of(d, w, "second")
    assert call(d, "task_action", {"key": second, "action": "minimize"}) == (True, None)
    wait_for(lambda: row_of(d, w, "second")["minimized"], what="the minimised state")
    assert call(d, "task_action", {"key": first, "action": "focus"}) == (True, None)
    assert active_window(d) == w.ids["first"]
    assert call(d, "task_action", {"key": first, "action": "close"}) == (True, None)
    assert w.wait_closed() == "first"


def test_the_pid_of_a_client_on_another_host_is_not_taken(plain_display, windows):
    # Without X-Resource only _NET_WM_PID tells the process, and only a client of this host's.
    d = plain_display
    w = windows([{"name": "local", "title": "Here"},
                 {"name": "remote", "title": "From elsewhere", "machine": "elsewhere.invalid"},
                 {"name": "unplaced", "title": "From nowhere", "machine": ""}], on=d)
    assert [r["title"] for r in listed(d, w.proc.pid)] == ["Here"]
    ok, answer = call(d, "task_list")
    assert ok and not any(r["title"].startswith("From") for r in answer)


def stacking(display):
    out = display.x(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"])
    return [int(v.strip(" ,"), 16) for v in out.split("#", 1)[1].split()]


def test_focus_on_a_window_that_takes_no_input_brings_it_to_the_front(display, windows):
    # Like xclock: WM_HINTS input False, so the window manager raises it but never activates it.
    w = windows([{"name": "clock", "title": "Clock face", "input": False},
                 {"name": "editor", "title": "Editor"}])
    clock, editor = key_of(display, w, "clock"), key_of(display, w, "editor")
    assert call(display, "task_action", {"key": editor, "action": "focus"}) == (True, None)
    assert stacking(display)[-1] == w.ids["editor"]
    assert call(display, "task_action", {"key": clock, "action": "focus"}) == (True, None)
    assert stacking(display)[-1] == w.ids["clock"]
    # Minimised, it is restored first and then counts once it is on top again.
    assert call(display, "task_action", {"key": clock, "action": "minimize"}) == (True, None)
    wait_for(lambda: row_of(display, w, "clock")["minimized"], what="the minimised state")
    assert call(display, "task_action", {"key": clock, "action": "focus"}) == (True, None)
    assert row_of(display, w, "clock")["minimized"] is False
    assert stacking(display)[-1] == w.ids["clock"]


def root_property(display, name):
    return display.x(["xprop", "-root", name])


def test_without_a_stacking_list_the_active_window_comes_first_then_the_newest(list_only_display, windows):
    d = list_only_display
    w = windows([{"name": "clock", "title": "Clock face", "input": False},
                 {"name": "first", "title": "First"}, {"name": "second", "title": "Second"}], on=d)
    assert "not found" in root_property(d, "_NET_CLIENT_LIST_STACKING")
    # Mapped in layout order; the newest that takes input is the active one.
    assert [r["title"] for r in listed(d, w.proc.pid)] == ["Second", "First", "Clock face"]
    first, second, clock = (key_of(d, w, name) for name in ("first", "second", "clock"))

    assert call(d, "task_action", {"key": first, "action": "focus"}) == (True, None)
    assert active_window(d) == w.ids["first"]
    assert [r["title"] for r in listed(d, w.proc.pid)] == ["First", "Second", "Clock face"]
    # With no stacking order to tell that it is on top, a window that takes no input is in front
    # only as the active window, which it never becomes.
    assert call(d, "task_action", {"key": clock, "action": "focus"}) == (
        False, "Select this window in the taskbar to switch.")
    assert active_window(d) == w.ids["first"]

    assert call(d, "task_action", {"key": second, "action": "minimize"}) == (True, None)
    wait_for(lambda: row_of(d, w, "second")["minimized"], what="the minimised state")
    assert call(d, "task_action", {"key": second, "action": "focus"}) == (True, None)
    assert row_of(d, w, "second")["minimized"] is False
    assert [r["title"] for r in listed(d, w.proc.pid)] == ["Second", "First", "Clock face"]
    assert call(d, "task_action", {"key": first, "action": "close"}) == (True, None)
    assert w.wait_closed() == "first"
    assert [r["title"] for r in listed(d, w.proc.pid)] == ["Second", "Clock face"]


def test_forged_keys_and_missing_arguments(display, windows):
    w = windows([{"name": "one", "title": "One"}])
    key = key_of(display, w, "one")
    handle, pid, start = key.split("-")
    for forged in (f"{handle}-{pid}-{int(start) + 1}", f"0{key}", key + " ",
                   f"0x{key}", "", "-".join([handle, "1", start])):
        assert call(display, "task_action", {"key": forged, "action": "minimize"}) == (
            False, "This window is no longer available."), forged
    ok, text = call(display, "task_action", {"key": key})
    assert not ok and "action" in text
    ok, text = call(display, "task_action", {"key": 5, "action": "focus"})
    assert not ok and "key" in text
    assert row_of(display, w, "one")["minimized"] is False


def test_power_status_answers_a_record(display):
    ok, power = call(display, "power_status")
    assert ok and list(power) == ["battery", "plugged", "uptime", "saver"]
    # The boot-time clock is what /proc/uptime counts.
    assert abs(power["uptime"] - float(Path("/proc/uptime").read_text().split()[0])) <= 2


def test_power_status_survives_figures_that_wrap(display, tmp_path):
    # Two batteries whose full charges add up to 2^64: a private mount namespace puts them where
    # the real reader looks.
    supplies = tmp_path / "power_supply"
    for name, full, capacity in (("BAT0", 2**64 - 1, 60), ("BAT1", 1, 80)):
        d = supplies / name
        d.mkdir(parents=True)
        for attr, value in (("type", "Battery"), ("status", "Discharging"), ("capacity", capacity),
                            ("energy_now", 1), ("energy_full", full)):
            (d / attr).write_text(f"{value}\n")
    argv = [CALL, "power_status"]
    bound = ["unshare", "-m", "--propagation", "private", "sh", "-c",
             'mount --bind "$0" /sys/class/power_supply && exec "$@"', str(supplies), *argv]
    res = subprocess.run(display.netns.cmd(bound), env=display._env(), capture_output=True,
                         text=True, timeout=60)
    assert res.returncode == 0, (res.returncode, res.stdout, res.stderr)
    power = json.loads(res.stdout)
    assert power["battery"] == 70 and power["plugged"] is False


def stand_in_settings(tmp_path):
    """A settings program on PATH that records its arguments: (its environment, the record)."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    record = tmp_path / "args"
    stand_in = bin_dir / "gnome-control-center"
    stand_in.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> {record}\n")
    stand_in.chmod(0o755)
    return {"PATH": f"{bin_dir}:/usr/bin:/bin", "XDG_CURRENT_DESKTOP": "GNOME"}, record


def test_open_panel_starts_the_settings_program_with_its_arguments(display, tmp_path):
    env, record = stand_in_settings(tmp_path)
    for panel, expected in (("display", "display"), ("volume", "sound"), ("networks", "wifi"),
                            ("apps", "applications")):
        record.unlink(missing_ok=True)
        assert call(display, "open_panel", {"panel": panel}, env) == (True, None)
        wait_for(lambda: record.exists() and record.read_text() == expected + "\n", what=panel)
    for panel in ("WiFi", "Wi-Fi", "", "display; touch /tmp/x"):
        assert call(display, "open_panel", {"panel": panel}, env) == (False, "Unknown Windows panel.")
    empty = tmp_path / "empty"
    empty.mkdir()
    assert call(display, "open_panel", {"panel": "display"}, {"PATH": str(empty)}) == (
        False, "Windows could not open this panel.")


def test_open_panel_passes_over_a_folder_and_a_program_that_does_not_start(display, tmp_path):
    env, record = stand_in_settings(tmp_path)
    # A folder named like the settings program, ahead on PATH, hides nothing.
    shadow = tmp_path / "shadow"
    (shadow / "gnome-control-center").mkdir(parents=True)
    shadowed = {**env, "PATH": f"{shadow}:{env['PATH']}"}
    assert call(display, "open_panel", {"panel": "display"}, shadowed) == (True, None)
    wait_for(lambda: record.exists() and record.read_text() == "display\n", what="the program behind the folder")

    # A program that cannot start (its interpreter is missing) hands over to the next candidate.
    broken, others = tmp_path / "broken", tmp_path / "others"
    broken.mkdir()
    others.mkdir()
    (broken / "gnome-control-center").write_text("#!/nonexistent/interpreter\n")
    (broken / "gnome-control-center").chmod(0o755)
    (others / "pavucontrol").write_text(f"#!/bin/sh\necho pavucontrol >> {record}\n")
    (others / "pavucontrol").chmod(0o755)
    record.unlink()
    env = {**env, "PATH": f"{broken}:{others}:/usr/bin:/bin"}
    assert call(display, "open_panel", {"panel": "sound"}, env) == (True, None)
    wait_for(lambda: record.exists() and record.read_text() == "pavucontrol\n", what="the next program")


def test_open_panel_goes_on_along_path_past_copies_that_cannot_start(display, tmp_path):
    env, record = stand_in_settings(tmp_path)
    working = Path(env["PATH"].split(":")[0])
    # Ahead of the working copy: copies whose interpreter is missing or that are no program (plain
    # text, bytes of no executable format), each with execute permission.
    folders = {"bad-interpreter": b"#!/nonexistent/interpreter\n", "not-a-program": b"just words\n",
               "garbage": bytes(range(256))}
    for name, content in folders.items():
        (tmp_path / name).mkdir()
        (tmp_path / name / "gnome-control-center").write_bytes(content)
        (tmp_path / name / "gnome-control-center").chmod(0o755)
    for ahead in (["bad-interpreter"], ["not-a-program"], list(folders)):
        record.unlink(missing_ok=True)
        path = ":".join([*(str(tmp_path / name) for name in ahead), str(working), "/usr/bin", "/bin"])
        assert call(display, "open_panel", {"panel": "display"}, {**env, "PATH": path}) == (True, None), ahead
        wait_for(lambda: record.exists() and record.read_text() == "display\n", what=f"the copy behind {ahead}")


# ---- the Tasks and Tools views in the real window ------------------------------------------

def open_view(launch, display, tmp_path, key, env=None):
    """The running app with its page live, showing the view of `key`."""
    from test_page_views import Page, station_shown

    app = launch(env=env)
    display.x(["xdotool", "mousemove", 2, 2])
    display.x(["xdotool", "windowactivate", "--sync", app.wid], check=False)
    page = Page(app, display, tmp_path)
    page.settled(lambda s: s.find("#60e4b6", (19, 470, 44, 500), 16), "the page's live status", 20)
    page.keys(key)
    page.settled(station_shown, "the view")
    return page


def steady_click(page, x, y):
    """Clicks once the pointer has rested on the spot: moving over the list holds back the
    page's timed refresh, so a refresh already under way has redrawn the rows by then."""
    left, top, _, _ = geometry(page.display, page.app.wid)
    page.display.x(["xdotool", "mousemove", left + x, top + y])
    time.sleep(0.5)
    page.display.x(["xdotool", "click", "1"])


def wm_state(display, wid):
    return display.x(["xprop", "-id", str(wid), "WM_STATE"], check=False)


def test_the_tasks_view_lists_minimises_and_closes_our_window(launch, display, windows, tmp_path):
    w = windows([{"name": "target", "title": "Target"}])
    page = open_view(launch, display, tmp_path, "ctrl+2")
    # One row, with its three buttons at the right; nothing in a second row.
    row = page.settled(lambda s: s.ink_extent((58, 190, 250, 204), 180), "the window's row")
    assert row.ink_extent((58, 250, 250, 264), 180) is None
    steady_click(page, 355, 206)  # "Minimise python3"
    wait_for(lambda: "Iconic" in wm_state(display, w.ids["target"]), what="the window minimised")

    steady_click(page, 385, 206)  # "Close python3", then the confirmation's "Close window"
    page.settled(lambda s: s.find("#252b3e", (40, 150, 390, 250), 8), "the confirmation dialog")
    page.keys("Tab", "Return")
    assert w.wait_closed() == "target"
    assert w.proc.poll() is None
    page.settled(lambda s: s.ink_extent((58, 190, 250, 204), 180) is None, "the row gone")


def test_the_tools_shortcuts_start_the_settings_program(launch, display, tmp_path):
    env, record = stand_in_settings(tmp_path)
    page = open_view(launch, display, tmp_path, "ctrl+5", env=env)
    for x, y, expected in ((113, 241, "display"), (307, 241, "sound"), (113, 284, "sound"),
                           (307, 284, "power")):
        record.unlink(missing_ok=True)
        page.click(x, y)
        wait_for(lambda: record.exists() and record.read_text() == expected + "\n", what=expected)
    # Each started program was reaped: none is left as a zombie child of Orvel.
    pid = page.app.pid
    wait_for(lambda: not any(
        Path(f"/proc/{c}/stat").read_text().split(") ")[1].startswith("Z")
        for c in Path(f"/proc/{pid}/task/{pid}/children").read_text().split()),
        what="the children reaped")
