"""The translucent window under a compositor (xcompmgr): each frame of the window's own pixels is
what one paint of the page gives, from the first frame on and however often the page repaints.
A repaint laid over the last one instead would darken the translucent panel a little more each
time and leave the glyphs of a changed text beneath the new one."""

from __future__ import annotations

import json
import re
import subprocess
from pathlib import Path

import pytest

from conftest import (BUILD, ORVEL, screenshot, start_compositor, start_display, start_program, stop_process,
                      wait_for)
from test_page import CORNERS, PANEL, Shot, near

XWATCH = Path(__file__).with_name("xwatch.py")
PAINTTEST = BUILD / "core/src/shell/orvel-painttest"


@pytest.fixture
def composited(netns):
    """A display of this test's own (Xvfb and openbox) with xcompmgr running on it."""
    display, compositor = start_display(netns), None
    try:
        compositor = start_compositor(display)
        # The pointer stays off the window: a hover would draw a row's highlight and a tooltip.
        display.x(["xdotool", "mousemove", 2, 2])
        yield display
    finally:
        if compositor:
            stop_process(compositor)
        display.close()


class Watch:
    """xwatch.py reading the window's pixels (the given areas) from its first map until stop()."""

    def __init__(self, display, areas, out):
        self.out = out
        self.proc = subprocess.Popen(display.netns.cmd(["/usr/bin/python3", XWATCH, json.dumps(areas), out]),
                                     env=display._env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        assert self.proc.stdout.readline().strip() == "ready"

    def read(self):
        """(the window's depth, the frames read so far)."""
        if not self.out.exists():
            return None, []
        lines = [json.loads(line) for line in self.out.read_text().splitlines() if line.endswith("}")]
        return (lines[0]["depth"], lines[1:]) if lines else (None, [])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                pass
        stop_process(self.proc)
        return self.read()


def watch_program(netns, display, dirs, binary, log, areas, out, until, timeout):
    """Runs `binary` on `display` while its window is watched from its first map, until
    until(program, frames) holds; returns (depth, frames, program output)."""
    watch = Watch(display, areas, out)
    try:
        app = start_program(netns, display, dirs, binary, log)
        try:
            wait_for(lambda: not app.alive() or until(app, watch.read()[1]), timeout, 0.2,
                     f"{binary.name} to show what the test waits for")
            assert app.alive(), app.output()
        finally:
            depth, frames = watch.stop()
            app.stop()
    finally:
        stop_process(watch.proc)
    return depth, frames, app.output()


# Repainted on every frame beside twins painted once (see paint-page/assets/paint.js); the boxes
# are 96 x 48 with a flat background of alpha 0x99, so a box is pixel for pixel its twin.
PAINT_BOXES = {"live": [20, 20, 116, 68], "seven": [140, 20, 236, 68], "fourteen": [260, 20, 356, 68],
               "chart": [20, 100, 116, 148], "chart-once": [140, 100, 236, 148]}
PAINT_PAIRS = [["live", "seven"], ["live", "fourteen"], ["chart", "chart-once"]]
PAINT_CORNERS = {"live": [22, 22], "seven": [142, 22]}  # inside the box, beside its text
BOX_ALPHA = 0x99
REPAINTS = 1200  # ten minutes of the monitor view's charts, which draw twice a second
SAME = 4  # largest difference of a channel between two paints of the same thing


def of_the_page(frame):
    """Whether the frame is the page's: until GTK first paints the window, the X server shows in
    it an opaque copy of the desktop beneath, where the page leaves the window's corner (nearly)
    clear."""
    return frame["points"]["window"][3] < 0x80


def test_a_page_repainted_on_every_frame_shows_one_paint_in_every_frame(netns, composited, dirs, tmp_path):
    if not PAINTTEST.exists():
        pytest.skip(f"{PAINTTEST} is not built")
    areas = {"boxes": PAINT_BOXES, "pairs": PAINT_PAIRS, "points": {**PAINT_CORNERS, "window": [0, 0]}}
    depth, frames, output = watch_program(
        netns, composited, dirs, PAINTTEST, tmp_path / "painttest.log", areas, tmp_path / "frames.jsonl",
        lambda app, _: f"ORVEL-PAINT {REPAINTS}" in app.output(), timeout=300)
    assert depth == 32, "the window is not translucent"
    painted = [f for f in frames if of_the_page(f) and f["points"]["seven"][3]]
    assert len(painted) > 20, f"{len(painted)} painted frames of {len(frames)}"
    for i, frame in enumerate(painted):
        diff = frame["diff"]
        assert min(diff["live~seven"], diff["live~fourteen"]) <= SAME, \
            f"frame {i} at {frame['t']} s: the swapped text is neither \"7\" nor \"14\" painted once: {diff}"
        assert diff["chart~chart-once"] <= SAME, f"frame {i} at {frame['t']} s: the chart drawn again: {diff}"
        for name in PAINT_CORNERS:
            alpha = frame["points"][name][3]
            assert abs(alpha - BOX_ALPHA) <= 2, f"frame {i} at {frame['t']} s: {name}'s background at {alpha}"
    # Both texts were seen, and the last frames came after all those repaints.
    assert any(f["diff"]["live~seven"] <= SAME for f in painted)
    assert any(f["diff"]["live~fourteen"] <= SAME for f in painted)
    assert f"ORVEL-PAINT {REPAINTS}" in output


# Areas that the live monitor view leaves to the panel's background on this display, where the
# page's first, static document drew texts: the units that the live view hides (no GPU, no frame
# rate, no ping reply, no Wi-Fi) and the place of the static frame-rate reading's larger "N/A";
# and the empty part of the CPU chart, which is drawn again twice a second.
EMPTY = {"cpu-chart": [125, 72, 200, 90], "gpu-unit": [360, 135, 390, 152],
         "fps-reading": [335, 183, 368, 208], "ping-unit": [355, 300, 388, 318],
         "rx-unit": [36, 412, 80, 432], "tx-unit": [246, 412, 290, 432]}
POINTS = {"dot": [23, 482], "window": [0, 0], "header": [250, 6]}  # status dot, corner, header
# One paint of the panel: its gradient's stops are 0xe6 to 0xed opaque, its highlight adds a
# little in one corner. A text, or a second paint laid over the first, is far more opaque.
PANEL_ALPHA = range(0xe0, 0xf1)
WATCH_LIVE = 6.0  # seconds watched after the page went live


def live(frame):
    r, g, _, _ = frame["points"]["dot"]
    return g > 140 and g > r + 60  # the status dot's green, not the amber of "Connecting"


def test_frames_from_launch_show_each_text_once_on_one_paint_of_the_panel(netns, composited, dirs, tmp_path):
    areas = {"boxes": EMPTY, "points": POINTS}

    def watched_live(_, frames):
        since = next((f["t"] for f in frames if live(f)), None)
        return since is not None and frames[-1]["t"] > since + WATCH_LIVE

    depth, frames, _ = watch_program(netns, composited, dirs, ORVEL, tmp_path / "orvel.log", areas,
                                     tmp_path / "frames.jsonl", watched_live, timeout=120)
    assert depth == 32, "the window is not translucent"
    painted = [f for f in frames if of_the_page(f) and f["points"]["header"][3]]
    # From the first live frame on: before it, the static document draws its texts there.
    first = next((i for i, f in enumerate(painted) if live(f)), None)
    assert first is not None, "the page never went live"
    checked = painted[first:]
    assert checked[-1]["t"] - checked[0]["t"] > WATCH_LIVE - 1, "too short a watch of the live page"
    for i, frame in enumerate(checked):
        wrong = {name: alpha for name, alpha in frame["alpha"].items() if alpha not in PANEL_ALPHA}
        assert not wrong, f"frame {first + i} of {len(painted)} at {frame['t']} s: beyond one paint: {wrong}"


@pytest.mark.parametrize("env", [{"GDK_GL": "disable"}, {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}],
                         ids=["no OpenGL", "compositing mode off"])
def test_with_a_compositor_but_no_composited_web_view_the_window_is_opaque(netns, composited, dirs,
                                                                            tmp_path, env):
    """Where the web view cannot composite its frames it could only lay repaint over repaint on a
    translucent window: the window is opaque in the panel's colour instead, as without a
    compositor."""
    app = start_program(netns, composited, dirs, ORVEL, tmp_path / "orvel.log", env)
    try:
        wid = app.find_window()
        assert re.search(r"Depth: 24\b", composited.x(["xwininfo", "-id", wid]))
        shot = wait_for(lambda: (lambda s: s if s.find("#82dcff", (19, 14, 50, 44)) else None)(
            Shot(screenshot(composited, wid, tmp_path / "window.png"))), 60, 0.3, "the page's first paint")
    finally:
        app.stop()
    for corner in CORNERS:
        assert near(shot.at(*corner), PANEL), f"corner {corner} is {shot.at(*corner)}"
