"""The embedded page in the real executable: it loads in WebKitGTK under the shell's policy, its
script runs and draws the live samples, and its style and fonts apply. Checked on a screenshot of
the window (opaque here: plain openbox runs no compositor)."""

from __future__ import annotations

import json
import subprocess
import time
from pathlib import Path

import pytest

from conftest import (FONT_SETTINGS, ORVEL, Dirs, font_display, geometry, screenshot, start_compositor,
                      start_display, start_program, stop_process, wait_for)

WIDTH, HEIGHT = 424, 572


class Shot:
    """The window's pixels as RGB rows; with `scale`, scaled down to logical pixels (each pixel
    the mean of its scale x scale block)."""

    def __init__(self, path, scale=1):
        size = subprocess.run(["identify", "-format", "%w %h", str(path)], check=True,
                              capture_output=True, text=True).stdout.split()
        self.width, self.height = int(size[0]) // scale, int(size[1]) // scale
        resize = ["-filter", "box", "-resize", f"{self.width}x{self.height}!"] if scale > 1 else []
        self.raw = subprocess.run(["convert", str(path), *resize, "-depth", "8", "rgb:-"], check=True,
                                  capture_output=True).stdout

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.raw[i:i + 3])

    def find(self, colour, box, tolerance=24):
        """Whether a pixel within `tolerance` of `colour` lies in box (left, top, right, bottom)."""
        want = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
        left, top, right, bottom = box
        return any(all(abs(a - b) <= tolerance for a, b in zip(self.at(x, y), want))
                   for y in range(top, bottom) for x in range(left, right))

    def ink_extent(self, box, threshold=200):
        """Left and right x of the light (text) pixels in box."""
        left, top, right, bottom = box
        xs = [x for y in range(top, bottom) for x in range(left, right)
              if min(self.at(x, y)) > threshold]
        return (min(xs), max(xs)) if xs else None


def dark_panel(pixel):
    r, g, b = pixel
    return max(pixel) < 72 and b > r


@pytest.fixture
def page_shot(launch, display, tmp_path):
    app = launch()
    path = tmp_path / "window.png"

    def live():
        # The live status dot shows once the page drew a sample from the core.
        shot = Shot(screenshot(display, app.wid, path))
        return shot if shot.find("#60e4b6", (19, 470, 44, 500), 16) else None

    time.sleep(1.0)
    shot = wait_for(live, timeout=60, interval=0.5, what="the page's live status")
    assert app.alive(), app.output()
    return shot, app


def test_page_loads_draws_live_samples_in_its_style_and_fonts(page_shot):
    shot, app = page_shot
    assert (shot.width, shot.height) == (WIDTH, HEIGHT)
    # The panel's surface in an empty stretch of the footer, and in the header's free middle.
    assert dark_panel(shot.at(200, 485)), shot.at(200, 485)
    assert dark_panel(shot.at(250, 6)), shot.at(250, 6)
    # Style: the brand mark in the accent; the script: the charts in their inks (the newest
    # point's dot is drawn in the full ink).
    assert shot.find("#82dcff", (19, 14, 50, 44)), "brand mark"
    charts = {"#a78bfa": (120, 60, 310, 110),   # processor
              "#fdba74": (120, 225, 310, 275)}  # memory
    for ink, box in charts.items():
        assert shot.find(ink, box), f"chart ink {ink}"
    assert "Refused" not in app.output()
    # Fonts: "ORVEL" in Space Grotesk 690 with its letter spacing inks about 66 px; the fallback face
    # draws it some 8 px wider.
    extent = shot.ink_extent((56, 10, 170, 46))
    assert extent, "title drawn"
    width = extent[1] - extent[0]
    assert 60 <= width <= 70, f"title {width} px wide"



def live_window(netns, display, tmp_path, env=None, scale=1):
    """Orvel started on `display`, the pointer off its window, and a shot of the window once the
    page shows its live status: (the shot in logical pixels, its size in pixels)."""
    app = start_program(netns, display, Dirs(tmp_path / "run"), ORVEL, tmp_path / "orvel.log", env)
    try:
        app.find_window()
        display.x(["xdotool", "mousemove", 2, 2])

        def live():
            shot = Shot(screenshot(display, app.wid, tmp_path / "window.png"), scale)
            return shot if shot.find("#60e4b6", (19, 470, 44, 500), 16) else None
        shot = wait_for(live, timeout=60, interval=0.5, what="the page's live status")
        return shot, geometry(display, app.wid)[2:]
    finally:
        app.stop()


# What stays put in the full window whatever the samples: the header, the metric labels, the dock.
STILL = {"header": (0, 0, 424, 56), "labels": (0, 56, 115, 330), "dock": (0, 510, 424, 572)}


def likeness(shot, reference, box):
    """How far `shot` is from `reference` in box: the mean of the largest channel difference,
    and the share of pixels that differ by more than 48."""
    left, top, right, bottom = box
    total = far = 0
    for y in range(top, bottom):
        for x in range(left, right):
            d = max(abs(a - b) for a, b in zip(shot.at(x, y), reference.at(x, y)))
            total += d
            far += d > 48
    count = (right - left) * (bottom - top)
    return total / count, far / count


@pytest.fixture(scope="module")
def window_at_96_dpi(netns, tmp_path_factory):
    display = font_display(netns, 96)
    try:
        shot, size = live_window(netns, display, tmp_path_factory.mktemp("dpi96"))
    finally:
        display.close()
    assert size == (WIDTH, HEIGHT)
    return shot


OTHER_FONT_SETTINGS = {name: setting for name, setting in FONT_SETTINGS.items() if name != "96 dpi"}


@pytest.mark.parametrize("dpi, env, scale", OTHER_FONT_SETTINGS.values(), ids=OTHER_FONT_SETTINGS)
def test_the_panel_fills_its_window_as_at_96_dpi_at_every_font_setting(netns, tmp_path, window_at_96_dpi,
                                                                       dpi, env, scale):
    """The same window, and in it the same panel as at 96 dpi: none of it cut off or left short.
    At a window scale the shot is compared at logical pixels; it is drawn sharper, so it differs
    a little everywhere, where another layout differs by far."""
    display = font_display(netns, dpi)
    try:
        shot, size = live_window(netns, display, tmp_path, env, scale)
    finally:
        display.close()
    assert size == (WIDTH * scale, HEIGHT * scale)
    for name, box in STILL.items():
        mean, far = likeness(shot, window_at_96_dpi, box)
        assert mean < 4 and far < 0.03, f"{name}: mean difference {mean:.2f}, {far:.1%} far off"


XFRAMES = Path(__file__).with_name("xframes.py")
ROOT = "#ff00ff"  # the desktop behind the window
PANEL = (0x11, 0x17, 0x23)  # the panel's colour where the page is transparent on an opaque window
CORNERS = [(0, 0), (423, 0), (0, 571), (423, 571)]
EMPTY = [(200, 485), (250, 6)]  # empty stretches of the panel (footer, header)


def near(pixel, colour, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


@pytest.fixture
def own_display(netns, launch):
    """A display of this test's own (Xvfb and openbox), closed after the programs it ran."""
    made = []

    def make():
        made.append(start_display(netns))
        return made[-1]

    yield make
    for d in made:
        d.close()


def start_watched(netns, display, dirs, tmp_path, seconds=2.0):
    """Orvel started on `display` (its root painted ROOT) while xframes.py reads the pixels of
    CORNERS + EMPTY in every frame from the window's first map: (what it saw, the program)."""
    watcher = subprocess.Popen(
        netns.cmd(["/usr/bin/python3", XFRAMES, 0, seconds, json.dumps(CORNERS + EMPTY), ROOT]),
        env=display._env(), stdout=subprocess.PIPE, text=True)
    try:
        assert watcher.stdout.readline().strip() == "ready"
        app = start_program(netns, display, dirs, ORVEL, tmp_path / "orvel.log")
        try:
            out, _ = watcher.communicate(timeout=90)
            app.find_window()
        except BaseException:
            app.stop()
            raise
        return json.loads(out), app
    finally:
        stop_process(watcher)


def test_without_a_compositor_the_window_is_opaque_in_the_panel_colour_from_its_first_frame(
        netns, own_display, dirs, tmp_path):
    display = own_display()
    seen, app = start_watched(netns, display, dirs, tmp_path)
    try:
        shot = Shot(screenshot(display, app.wid, tmp_path / "window.png"))
    finally:
        app.stop()
    assert seen["depth"] == 24
    frames = seen["frames"]
    assert len(frames) > 10, "too few frames read"
    for i, frame in enumerate(frames):
        for point, pixel in zip(CORNERS + EMPTY, frame):
            ok = near(pixel, PANEL) if point in CORNERS else dark_panel(pixel)
            assert ok, f"frame {i} of {len(frames)}: {point} is {pixel}"
    for corner in CORNERS:
        assert near(shot.at(*corner), PANEL), f"corner {corner} is {shot.at(*corner)}"


def test_with_a_compositor_the_corners_stay_transparent(netns, own_display, dirs, tmp_path):
    display = own_display()
    compositor = start_compositor(display)
    try:
        seen, app = start_watched(netns, display, dirs, tmp_path, seconds=0.3)
        try:
            x, y, _, _ = geometry(display, app.wid)
            screen = tmp_path / "screen.png"

            def drawn():
                # The window and a 4 px margin of the desktop around it.
                display.x(["import", "-window", "root", "-crop", f"432x580+{x - 4}+{y - 4}", str(screen)])
                shot = Shot(screen)
                return shot if dark_panel(shot.at(204, 489)) else None
            shot = wait_for(drawn, timeout=30, interval=0.3, what="the panel drawn")
        finally:
            app.stop()
    finally:
        stop_process(compositor)
    assert seen["depth"] == 32
    desktop = shot.at(1, 1)
    assert not near(desktop, PANEL), desktop
    # The desktop shows through, darkened a little at the bottom by the panel's own shadow.
    for cx, cy in CORNERS:
        assert near(shot.at(cx + 4, cy + 4), desktop, 32), f"corner {(cx, cy)} is {shot.at(cx + 4, cy + 4)}"
