"""Every view of the page in the real web view (WebKitGTK), used as a user does: with the keyboard
and the pointer (xdotool on the test's display). The page must draw its controls itself, whatever
the desktop theme, keep the keyboard focus where a user expects it, and act as no browser: no
context menu, no reload, no way round the page's own tab stops."""

from __future__ import annotations

import time

import pytest

from conftest import ORVEL, Dirs, geometry, screenshot, start_display, start_program, wait_for, window_state
from test_page import Shot

RING = "#a9b5ff"  # the page's keyboard focus ring
ACCENT = "#82dcff"
FULL, COMPACT = (424, 572), (424, 134)


class Page:
    """The running app's window, its keys, pointer and screenshots."""

    def __init__(self, app, display, tmp_path):
        self.app, self.display, self.dir = app, display, tmp_path
        self.shots = 0

    def keys(self, *keys):
        for key in keys:
            self.display.x(["xdotool", "key", key])

    def click(self, x, y, button="1"):
        left, top, _, _ = geometry(self.display, self.app.wid)
        self.display.x(["xdotool", "mousemove", left + x, top + y, "click", button])

    def shot(self):
        self.shots += 1
        return Shot(screenshot(self.display, self.app.wid, self.dir / f"shot-{self.shots:02d}.png"))

    def settled(self, check, what, timeout=30.0):
        """The first screenshot for which check(shot) holds."""
        return wait_for(lambda: (lambda s: s if check(s) else None)(self.shot()), timeout, 0.2, what)

    def shows(self, what, checks, timeout=30.0):
        """Waits for a screenshot on which every check (name: predicate of a Shot) holds; fails
        with the names of those that never did. Waiting, not one look: a view fades in, and a
        screenshot may catch the web view between two paints."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.shot()
            failing = [name for name, check in checks.items() if not check(shot)]
            if not failing:
                return shot
            if time.monotonic() > deadline:
                pytest.fail(f"{what}: never drawn as expected: {', '.join(failing)}")
            time.sleep(0.2)

    def screen_area(self, x, y, width, height, name):
        """The screen (the window and whatever lies over it) in a box given in window coordinates."""
        left, top, _, _ = geometry(self.display, self.app.wid)
        path = self.dir / name
        self.display.x(["import", "-window", "root", "-crop",
                        f"{width}x{height}+{left + x}+{top + y}", str(path)])
        return Shot(path)

    def open_station(self, key):
        """Presses a station's key; returns the check that its own title is drawn (the station
        shown before keeps its title on the screen until the key is handled)."""
        before = self.shot().ink_extent(TITLE)
        self.keys(key)
        return lambda s: station_shown(s) and s.ink_extent(TITLE) != before

    def size(self):
        return geometry(self.display, self.app.wid)[2:]

    def wait_size(self, size):
        wait_for(lambda: self.size() == size, what=f"the window at {size}")


def light_share(shot):
    """The share of the shot's pixels that are light."""
    pixels = [shot.raw[i:i + 3] for i in range(0, len(shot.raw), 3)]
    return sum(1 for p in pixels if min(p) > 190) / len(pixels)


TITLE = (20, 78, 200, 100)  # a station's title and the line under it


def station_shown(shot):
    """A station view has finished appearing: its title is drawn at full strength."""
    return shot.find("#f1f5f9", (20, 78, 200, 100), 6)


def ring_box(shot):
    """The box (left, top, right, bottom) of the focus ring's pixels, None when none shows."""
    want = tuple(int(RING[i:i + 2], 16) for i in (1, 3, 5))
    xs, ys = [], []
    for y in range(shot.height):
        row = shot.raw[y * shot.width * 3:(y + 1) * shot.width * 3]
        for x in range(shot.width):
            if all(abs(row[x * 3 + i] - want[i]) <= 14 for i in range(3)):
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def inside(box, area):
    return box is not None and area[0] <= box[0] and area[1] <= box[1] and box[2] <= area[2] and box[3] <= area[3]


@pytest.fixture
def page(launch, display, tmp_path):
    app = launch()
    # The pointer stays off the window, so no hover or tooltip changes what the keys do.
    display.x(["xdotool", "mousemove", 2, 2])
    display.x(["xdotool", "windowactivate", "--sync", app.wid], check=False)
    p = Page(app, display, tmp_path)
    p.settled(lambda s: s.find("#60e4b6", (19, 470, 44, 500), 16), "the page's live status", 20)
    yield p
    assert app.alive(), app.output()


def test_every_view_draws_its_controls_in_the_page_look(page):
    # Tasks: the sort box is the page's dark box with light text, not the theme's light one; the
    # search field its dark field with the placeholder in its grey.
    shown = page.open_station("ctrl+2")
    page.shows("Tasks", {
        "the view": shown,
        "sort box surface": lambda s: s.find("#192132", (318, 136, 345, 141), 10),
        "sort box text": lambda s: s.find("#dce8fb", (320, 142, 380, 158), 40),
        "sort box arrow": lambda s: s.find("#dce8fb", (384, 143, 400, 157), 40),
        "search field surface": lambda s: s.find("#161f2a", (24, 137, 60, 142), 8),
        "search placeholder": lambda s: s.find("#8798b0", (30, 142, 200, 158), 30),
    })

    # Its list of choices, which GTK draws, is dark too.
    page.click(360, 150)
    # (Light text on a dark ground: a light list would be mostly light.)
    wait_for(lambda: 0.02 < light_share(page.screen_area(315, 172, 85, 55, "choices.png")) < 0.3,
             what="the sort box's dark list of choices")
    page.keys("Escape")

    # Bluetooth and Wi-Fi: "Scan nearby" in its primary look, accent text on the accent wash.
    for key, view in (("ctrl+3", "Bluetooth"), ("ctrl+4", "Wi-Fi")):
        shown = page.open_station(key)
        page.shows(view, {
            "the view": shown,
            "Scan nearby surface": lambda s: s.find("#263d4d", (24, 133, 40, 140), 12),
            "Scan nearby text": lambda s: s.find(ACCENT, (40, 136, 170, 156), 40),
        })

    # Tools: an unchecked box is an accent outline round a dark field, not a solid black square;
    # a checked one is filled with the accent.
    def dark_field(shot):
        r, _, b = centre = shot.at(393, 380)
        return min(centre) >= 10 and b > r

    shown = page.open_station("ctrl+5")
    page.shows("Tools", {
        "the view": shown,
        "checked box": lambda s: s.find(ACCENT, (383, 403, 403, 424), 8),
        "unchecked box field": dark_field,
        "unchecked box outline": lambda s: s.find("#5890ab", (382, 369, 404, 391), 24),
    })

    # The dialogs: the endpoint dialog's field and the confirmation dialog on the page's surface.
    field = lambda s: s.find("#0c101c", (70, 300, 350, 330), 1)  # noqa: E731  (the panel is 2 to 3 off)
    page.click(307, 455)  # "Ping endpoint"
    page.shows("the endpoint dialog", {
        "field": field,
        "field text": lambda s: s.find("#f1f5f9", (70, 300, 200, 330), 30),
    })
    page.keys("Escape")
    page.shows("Tools after the dialog", {"no dialog": lambda s: not field(s)})
    page.click(117, 455)  # "Clear graphs"
    page.shows("the confirmation dialog", {
        "action button": lambda s: s.find(ACCENT, (200, 250, 400, 400), 8),
        "dialog surface": lambda s: s.find("#252b3e", (40, 150, 390, 250), 8),
    })
    page.keys("Escape")

    # Compact: the strip with its coloured labels.
    page.keys("ctrl+m")
    page.wait_size(COMPACT)
    page.shows("the compact strip", {
        "CPU label": lambda s: s.find("#b69bff", (19, 75, 110, 95), 24),
        "RAM label": lambda s: s.find("#fdba74", (210, 75, 310, 95), 24),
    })


def below_window(page, name):
    """The screen just below the compact window, where a menu opened at (200, 100) would show."""
    return page.screen_area(200, page.size()[1] + 6, 160, 120, name).raw


def test_no_browser_menu_and_no_reload(page):
    # Compact mode first: a reload would bring back the full layout in the small window.
    page.keys("ctrl+m")
    page.wait_size(COMPACT)
    strip = lambda s: s.find("#b69bff", (19, 75, 110, 95), 24)  # noqa: E731
    page.settled(strip, "the compact strip")
    before = below_window(page, "below-before.png")
    page.click(200, 100, "3")
    # Had a menu opened, it would be drawn by now.
    time.sleep(1.0)
    assert below_window(page, "below-after.png") == before, "a menu opened"
    page.click(60, 30, "3")
    # Reload and history keys, and the mouse's back and forward buttons.
    page.keys("F5", "ctrl+r", "ctrl+shift+r", "alt+Left", "alt+Right", "BackSpace")
    page.click(200, 100, "8")
    page.click(200, 100, "9")
    page.display.x(["xdotool", "mousemove", 2, 2])
    # Whatever those would start has had ample time to show.
    time.sleep(1.5)
    assert page.size() == COMPACT
    page.shows("the page after the keys", {"still compact": strip})
    assert "Refused" not in page.app.output()
    # The page is still the one that entered compact mode: Ctrl+M brings the full monitor back.
    page.keys("ctrl+m")
    page.wait_size(FULL)
    page.settled(lambda s: s.find("#a78bfa", (19, 60, 60, 110), 24), "the full monitor")


# The page's tab stops in order: header (compact, pin, minimise, close), the five metric rows,
# pause, the three range buttons, the five dock tabs; each as the box its ring must lie in.
MONITOR_STOPS = (
    [(272 + 34 * i, 6, 318 + 34 * i, 51) for i in range(4)]
    + [(4, 50 + 54.8 * i, 420, 120 + 54.8 * i) for i in range(5)]
    + [(98, 465, 140, 505)]
    + [(270 + 41 * i, 466, 326 + 41 * i, 505) for i in range(3)]
    + [(3 + 81 * i, 507, 96 + 81 * i, 571) for i in range(5)]
)


def steady_ring(page, timeout=5.0):
    """The focus ring's box once two screenshots in a row agree on it."""
    deadline = time.monotonic() + timeout
    box = ring_box(page.shot())
    while time.monotonic() < deadline:
        time.sleep(0.1)
        again = ring_box(page.shot())
        if again == box:
            return box
        box = again
    return box


def tab_to(page, key, area, what, presses=24):
    """Presses `key` until the focus ring lies in `area`; returns the number of presses."""
    for n in range(1, presses + 1):
        page.keys(key)
        if inside(steady_ring(page), area):
            return n
    pytest.fail(f"no focus ring on {what} after {presses} presses of {key}")


def wait_ring(page, area, what):
    return page.settled(lambda s: inside(ring_box(s), area), f"the focus ring on {what}")


def test_tab_goes_round_the_page_and_the_dialog_without_empty_stops(page):
    stops = MONITOR_STOPS + MONITOR_STOPS[:2]  # and round again
    for i, area in enumerate(stops):
        page.keys("Tab")
        wait_ring(page, area, f"tab stop {i % len(MONITOR_STOPS)}")
    page.keys("shift+Tab", "shift+Tab")
    wait_ring(page, MONITOR_STOPS[-1], "the last tab going backwards")

    # The endpoint dialog from the PING row: field, Cancel, Save, and round again.
    tab_to(page, "Tab", MONITOR_STOPS[8], "the PING row")
    page.keys("Return")
    field = (55, 285, 370, 345)
    wait_ring(page, field, "the endpoint field")
    dialog_stops = [(200, 352, 300, 405), (285, 352, 370, 405), field, (200, 352, 300, 405)]
    for area in dialog_stops:
        page.keys("Tab")
        wait_ring(page, area, "a dialog stop")
    page.keys("shift+Tab", "shift+Tab")
    wait_ring(page, (285, 352, 370, 405), "Save going backwards")

    # Closed with Escape, the dialog hands the focus back to the row without opening its
    # tooltip over the Wi-Fi section.
    page.keys("Escape")
    wait_ring(page, MONITOR_STOPS[8], "the PING row again")
    time.sleep(0.5)  # the tooltip fades in within 0.13 s
    page.shows("the monitor after the dialog", {
        "focus on the PING row": lambda s: inside(ring_box(s), MONITOR_STOPS[8]),
        "no PING tooltip over the Wi-Fi section": lambda s: not s.find("#60a5fa", (19, 340, 405, 460), 14),
    })


def test_keyboard_presses_on_compact_and_pin_keep_the_focus(page):
    page.keys("Tab")
    wait_ring(page, MONITOR_STOPS[0], "the compact button")
    page.keys("space")
    page.wait_size(COMPACT)
    wait_ring(page, MONITOR_STOPS[0], "the compact button in compact mode")
    page.keys("space")
    page.wait_size(FULL)
    wait_ring(page, MONITOR_STOPS[0], "the compact button again")

    page.keys("Tab")
    wait_ring(page, MONITOR_STOPS[1], "the pin button")
    assert "_NET_WM_STATE_ABOVE" in window_state(page.display, page.app.wid)
    page.keys("Return")
    wait_for(lambda: "_NET_WM_STATE_ABOVE" not in window_state(page.display, page.app.wid),
             what="the window unpinned")
    wait_ring(page, MONITOR_STOPS[1], "the pin button after unpinning")
    page.keys("space")
    wait_for(lambda: "_NET_WM_STATE_ABOVE" in window_state(page.display, page.app.wid),
             what="the window pinned again")
    wait_ring(page, MONITOR_STOPS[1], "the pin button after pinning")


def test_the_pressed_accent_swatch_shows_the_focus_ring(page):
    page.keys("ctrl+5")
    page.settled(station_shown, "the Tools view")
    # The pressed swatch (ice, the first) with its ring 1 px outside: well clear of the others.
    tab_to(page, "Tab", (298, 330, 329, 361), "the pressed swatch")


def pressed_tab(shot):
    """The dock position (1 to 5) of the tab with the pressed bar above it; None without one."""
    want = tuple(int(ACCENT[i:i + 2], 16) for i in (1, 3, 5))
    xs = [x for y in (509, 510) for x in range(shot.width)
          if all(abs(a - b) <= 30 for a, b in zip(shot.at(x, y), want))]
    # The tabs are 81.6 px apart, the first centred at 48.8.
    return round(((min(xs) + max(xs)) / 2 - 48.8) / 81.6) + 1 if xs else None


def test_on_a_french_keyboard_ctrl_and_the_digit_row_keys_pick_the_views(netns, tmp_path):
    """AZERTY's digit row types & é " ' ( and gives the digits only with Shift: Ctrl with those
    keys is what a French user presses for the tooltips' "Ctrl+1" to "Ctrl+5"."""
    display = start_display(netns)
    try:
        display.x(["setxkbmap", "-layout", "fr"])
        app = start_program(netns, display, Dirs(tmp_path / "run"), ORVEL, tmp_path / "orvel.log")
        try:
            app.find_window()
            display.x(["xdotool", "mousemove", 2, 2])
            display.x(["xdotool", "windowactivate", "--sync", app.wid], check=False)
            page = Page(app, display, tmp_path)
            page.settled(lambda s: pressed_tab(s) == 1, "the monitor's tab pressed")
            # xdotool presses the key that gives each character, with Shift where the layout needs it.
            for key, position in (("ctrl+eacute", 2), ("ctrl+quotedbl", 3), ("ctrl+apostrophe", 4),
                                  ("ctrl+parenleft", 5), ("ctrl+ampersand", 1), ("ctrl+3", 3)):
                page.keys(key)
                page.settled(lambda s: pressed_tab(s) == position, f"{key} pressing tab {position}")
            assert app.alive(), app.output()
        finally:
            app.stop()
    finally:
        display.close()
