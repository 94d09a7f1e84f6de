"""The embedded page in the real executable: it loads in WebKitGTK under the shell's policy, its
script runs and draws the live samples, and its style and fonts apply. Checked on a screenshot of
the window (opaque here: plain openbox runs no compositor)."""

from __future__ import annotations

import subprocess
import time

import pytest

from conftest import screenshot, wait_for

WIDTH, HEIGHT = 424, 572


class Shot:
    """The window's pixels as RGB rows."""

    def __init__(self, path):
        size = subprocess.run(["identify", "-format", "%w %h", str(path)], check=True,
                              capture_output=True, text=True).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        self.raw = subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"], check=True,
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
