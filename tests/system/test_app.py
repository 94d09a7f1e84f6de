"""The real executable on a display: its window, where it goes, and what it writes when."""

import json
import os
import stat
import time

import pytest

from conftest import geometry, move, request_close, wait_for, window_state

SETTINGS = {"endpoint": "192.0.2.7", "pinned": True, "seconds": 60}


def settings_text(**fields):
    return json.dumps({**SETTINGS, **fields})


def read_settings(dirs):
    return dirs.settings.read_text() if dirs.settings.exists() else None


def test_window_opens_on_top_without_taskbar_button_and_writes_nothing(launch, display, dirs):
    app = launch()
    x, y, width, height = geometry(display, app.wid)
    assert (width, height) == (424, 572)
    # Centred by the shell (no saved position).
    screen_w, screen_h = display.size
    assert abs(x - (screen_w - 424) // 2) <= 1 and abs(y - (screen_h - 572) // 2) <= 1
    assert {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"} <= window_state(display, app.wid)
    # The folder is made at start; the file only when something changes. The sampler saves
    # each second, so a few seconds show that nothing was dirty.
    time.sleep(2.5)
    assert dirs.folder.is_dir()
    assert read_settings(dirs) is None
    assert app.alive()


def test_move_is_saved_by_the_sampler(launch, display, dirs):
    app = launch()
    move(display, app.wid, 300, 200)
    wait_for(lambda: geometry(display, app.wid)[:2] == (300, 200), timeout=20, what="the move")
    # The sampler saves about a second later; a loaded machine may take longer.
    text = wait_for(lambda: read_settings(dirs), timeout=20, what="settings.json")
    assert text == ('{\n  "endpoint": "1.1.1.1",\n  "position": [\n    300,\n    200\n  ],\n'
                    '  "pinned": true,\n  "seconds": 60\n}')
    assert not (dirs.folder / "settings.json.tmp").exists()


@pytest.mark.parametrize("saved, expected", [
    ((1800, 1000), (1920 - 424, 1080 - 572)),   # near the bottom-right corner: pulled in
    ((100, 50), (100, 50)),                      # fits: kept
    ((1919, 0), (1920 - 424, 0)),                # last column of the screen
])
def test_saved_position_is_placed_on_screen(launch, display, dirs, saved, expected):
    dirs.write_settings(settings_text(position=list(saved)))
    app = launch()
    assert geometry(display, app.wid)[:2] == expected


def test_saved_position_on_no_monitor_leaves_the_window_centred(launch, display, dirs):
    dirs.write_settings(settings_text(position=[1920, 10]))
    app = launch()
    x, y, _, _ = geometry(display, app.wid)
    assert abs(x - (1920 - 424) // 2) <= 1 and abs(y - (1080 - 572) // 2) <= 1


def test_unpinned_starts_without_keep_above(launch, display, dirs):
    dirs.write_settings(settings_text(pinned=False))
    app = launch()
    state = window_state(display, app.wid)
    assert "_NET_WM_STATE_ABOVE" not in state
    assert "_NET_WM_STATE_SKIP_TASKBAR" in state


def test_invalid_settings_file_is_left_alone_at_start(launch, display, dirs):
    invalid = settings_text(endpoint="127.0.0.1", pinned=False)
    dirs.write_settings(invalid)
    app = launch()
    # Defaults apply: pinned, so kept above.
    assert "_NET_WM_STATE_ABOVE" in window_state(display, app.wid)
    time.sleep(2.5)
    assert read_settings(dirs) == invalid


@pytest.mark.parametrize("make", [
    lambda path: os.mkfifo(path),               # an open for reading would wait for a writer
    lambda path: path.symlink_to("/dev/zero"),  # a read would never end
], ids=["fifo", "link_to_dev_zero"])
def test_settings_path_that_is_no_regular_file_does_not_stop_start_up(launch, display, dirs, make):
    dirs.folder.mkdir(parents=True)
    make(dirs.settings)
    app = launch()
    assert geometry(display, app.wid)[2:] == (424, 572)
    assert "_NET_WM_STATE_ABOVE" in window_state(display, app.wid)


@pytest.mark.parametrize("kind", ["fifo", "char_device"])
def test_save_through_a_link_leaves_a_node_that_is_no_regular_file(launch, display, dirs, tmp_path, kind):
    node = tmp_path / "node"
    if kind == "fifo":
        os.mkfifo(node)
    else:
        os.mknod(node, 0o600 | stat.S_IFCHR, os.makedev(1, 3))  # the numbers of /dev/null
    dirs.folder.mkdir(parents=True)
    dirs.settings.symlink_to(node)
    app = launch()
    move(display, app.wid, 40, 30)
    wait_for(lambda: geometry(display, app.wid)[:2] == (40, 30), timeout=20, what="the move")
    request_close(display, app.wid)
    assert app.wait_exit() == 0
    mode = node.lstat().st_mode
    assert (stat.S_ISFIFO(mode) if kind == "fifo" else stat.S_ISCHR(mode)), oct(mode)
    assert dirs.settings.is_symlink() and not (tmp_path / "node.tmp").exists()


def test_close_request_ends_the_process_with_the_settings_saved(launch, display, dirs):
    dirs.write_settings(settings_text(seconds=300))
    app = launch()
    move(display, app.wid, 40, 30)
    wait_for(lambda: geometry(display, app.wid)[:2] == (40, 30), timeout=20, what="the move")
    request_close(display, app.wid)
    assert app.wait_exit() == 0
    saved = json.loads(read_settings(dirs))
    assert saved == {"endpoint": "192.0.2.7", "position": [40, 30], "pinned": True, "seconds": 300}


def test_close_request_with_nothing_changed_writes_no_file(launch, display, dirs):
    app = launch()
    request_close(display, app.wid)
    assert app.wait_exit() == 0
    assert read_settings(dirs) is None
