"""The Bluetooth and Wi-Fi views in the real window (WebKitGTK under Xvfb) against the mocked
services on a private bus: the lists show, and forgetting, pairing, connecting and disconnecting
from the page change the services' state."""

from __future__ import annotations

import time

import pytest

from conftest import screenshot, wait_for, xprop
from services import ACTIVATED, BLUEZ_DEVICE, DEVICE, DISCONNECTED, bluetooth_setup, bus, wifi_setup  # noqa: F401
from test_page import Shot
from test_page_views import pressed_tab
from test_tasks import Windows

DOCK = {"tasks": (130, 545), "bluetooth": (211, 545), "wifi": (292, 545)}
TAB = {"tasks": 2, "bluetooth": 3, "wifi": 4}  # their places in the dock
RING = "#a9b5ff"  # the page's keyboard focus ring
CONFIRM = "#82dcff"  # the confirmation dialog's action button
DIALOG_AREA = (40, 150, 384, 460)


class Window:
    def __init__(self, app, display, folder):
        self.app, self.display, self.folder, self.shots = app, display, folder, 0

    def click(self, x, y):
        self.display.x(["xdotool", "mousemove", "--window", self.app.wid, x, y, "click", "1"])

    def shot(self, name=None):
        self.shots += 1
        path = self.folder / f"{name or 'shot'}-{self.shots}.png"
        return Shot(screenshot(self.display, self.app.wid, path))

    def live(self, shot):
        # The monitor's live status dot: the page runs and draws the core's samples.
        return shot.find("#60e4b6", (19, 470, 44, 500), 16)

    def open_view(self, name):
        wait_for(lambda: self.live(self.shot("start")), timeout=20, interval=0.5, what="the live page")

        def shown():
            # Its tab pressed and the monitor gone: the dot alone can miss in one shot, as when a
            # late sample on a loaded machine turns it from live to waiting.
            shot = self.shot("view")
            if pressed_tab(shot) == TAB[name] and not self.live(shot):
                return True
            self.click(*DOCK[name])
            return False
        wait_for(shown, timeout=20, interval=0.7, what=f"the {name} view")

    def confirm_box(self, shot):
        """The centre of the dialog's action button, when a dialog shows."""
        want = tuple(int(CONFIRM[i:i + 2], 16) for i in (1, 3, 5))
        left, top, right, bottom = DIALOG_AREA
        hits = [(x, y) for y in range(top, bottom, 2) for x in range(left, right, 2)
                if all(abs(a - b) <= 10 for a, b in zip(shot.at(x, y), want))]
        if len(hits) < 40:
            return None
        return (sum(x for x, _ in hits) // len(hits), sum(y for _, y in hits) // len(hits))

    def act(self, x, y):
        """Presses the button at (x, y) until its confirmation shows, then confirms it."""
        def dialog():
            box = self.confirm_box(self.shot("dialog"))
            if not box:
                self.click(x, y)
            return box
        box = wait_for(dialog, timeout=30, interval=0.7, what="the confirmation dialog")
        self.click(*box)


@pytest.fixture
def window(launch, display, bus, tmp_path):
    app = launch(env=bus.env)
    return Window(app, display, tmp_path)


def managed_paths(mock):
    return {str(p) for p in mock.object("/", "org.freedesktop.DBus.ObjectManager").GetManagedObjects()}


def test_bluetooth_view_forgets_and_pairs(bus, window):
    bz, paths = bluetooth_setup(bus)
    window.open_view("bluetooth")
    window.act(371, 284)  # Forget on the second paired device, Band
    wait_for(lambda: paths["band"] not in managed_paths(bz), timeout=20, what="Band forgotten")

    window.click(103, 145)  # Scan nearby: a bounded discovery, then the nearby group
    window.act(378, 376)  # Pair on the second nearby device, keyboard
    wait_for(lambda: bz.get(paths["keyboard"], BLUEZ_DEVICE, "Paired"), timeout=20, what="keyboard paired")
    window.shot("paired")


def test_wifi_view_connects_and_disconnects(bus, window):
    nm, dev = wifi_setup(bus)
    window.open_view("wifi")
    window.act(365, 224)  # Connect on Home
    wait_for(lambda: nm.get(dev, DEVICE, "State") == ACTIVATED, timeout=20, what="the device connected")
    window.act(349, 204)  # Disconnect on the link card shown after the refresh
    wait_for(lambda: nm.get(dev, DEVICE, "State") == DISCONNECTED, timeout=20, what="the device disconnected")
    window.shot("disconnected")



TOOLTIPS = """
from Xlib import X, Xatom, display
from Xlib.support import unix_connect
connect = unix_connect._get_unix_socket
unix_connect._get_unix_socket = lambda a: connect(a if a.startswith("\\0") else "\\0" + a)
d = display.Display()
kind, tooltip = d.intern_atom("_NET_WM_WINDOW_TYPE"), d.intern_atom("_NET_WM_WINDOW_TYPE_TOOLTIP")
shown = 0
for win in d.screen().root.query_tree().children:
    try:
        prop = win.get_full_property(kind, Xatom.ATOM)
        if prop and tooltip in prop.value and win.get_attributes().map_state == X.IsViewable:
            shown += 1
    except Exception:  # gone meanwhile
        pass
print(shown)
"""


def tooltip_shown(window):
    """Whether a tooltip window shows on the screen (GTK's tooltips are windows of their own)."""
    return window.display.x(["/usr/bin/python3", "-c", TOOLTIPS]).strip() != "0"


def test_no_tooltip_over_the_dialog_a_button_opened(bus, window):
    bluetooth_setup(bus)
    window.open_view("bluetooth")
    window.click(103, 145)  # Scan nearby, for the Pair buttons
    pair = (378, 376)
    wait_for(lambda: window.shot("nearby").find("#d4e0f2", (360, 366, 398, 386), 30), timeout=30,
             interval=0.5, what="the nearby devices")
    # Pressed as soon as the pointer arrives, the way a quick hand does: the button's tooltip text
    # reaches the window only after the press.
    window.click(*pair)
    wait_for(lambda: window.confirm_box(window.shot("dialog")), timeout=10, interval=0.3,
             what="the confirmation")
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:
        assert not tooltip_shown(window), "a tooltip shows over the dialog"
    window.display.x(["xdotool", "key", "Escape"])
    # Tooltips themselves still work: moving over the button shows its own.
    for step in range(8):
        window.display.x(["xdotool", "mousemove", "--window", window.app.wid, pair[0] - 4 + step, pair[1]])
    wait_for(lambda: tooltip_shown(window), timeout=10, interval=0.2, what="the button's tooltip")


# ---- Tasks ------------------------------------------------------------------------------------

ROW_TOP, ROW_HEIGHT = 185, 60  # the first task row's band, and the rows' spacing


@pytest.fixture
def task_windows(display):
    made = []

    def make(layout):
        made.append(Windows(display, layout))
        return made[-1]

    yield make
    for w in made:
        w.stop()


def row_buttons(shot, row=0):
    """The boxes (left, top, right, bottom) of a task row's "Switch to" and "Close" buttons, found
    from the Close icon: the last run of light pixels across the row. A task-list icon button is
    26 px wide, 30 px high, its 16 px icon in the middle; the row's buttons stand 30 px apart."""
    top = ROW_TOP + ROW_HEIGHT * row
    light = lambda x, y: min(shot.at(x, y)) > 120
    columns = [x for x in range(240, 420) if any(light(x, y) for y in range(top, top + 44))]
    if not columns:
        return None
    right = columns[-1]
    left = right
    while left - 1 in columns:
        left -= 1
    ys = [y for y in range(top, top + 44) if any(light(x, y) for x in range(left, right + 1))]
    cx, cy = (left + right + 1) // 2, (ys[0] + ys[-1] + 1) // 2
    close = (cx - 13, cy - 15, cx + 12, cy + 14)
    return {"switch": tuple(v - 60 if i % 2 == 0 else v for i, v in enumerate(close)), "close": close}


def thumb_colour(under):
    """The scroll bar's thumb, #59637c55, over the colour `under`."""
    return tuple(round(u + (t - u) * 0x55 / 255) for u, t in zip(under, (0x59, 0x63, 0x7c)))


def test_close_takes_clicks_on_its_right_most_pixels_beside_the_scroll_bar(window, task_windows):
    task_windows([{"name": f"w{i}", "title": f"Window {i}"} for i in range(8)])
    window.open_view("tasks")
    buttons = wait_for(lambda: row_buttons(window.shot("rows")), timeout=20, interval=0.5,
                       what="the task rows")
    left, top, right, bottom = buttons["close"]
    middle = (top + bottom) // 2
    # The right-most column of the button, as far up and down as its 8 px corners leave it.
    for y in (top + 8, middle, bottom - 8):
        window.display.x(["xdotool", "mousemove", "--window", window.app.wid, right, y])
        window.display.x(["xdotool", "sleep", "0.4", "click", "1"])
        wait_for(lambda: window.confirm_box(window.shot("dialog")), timeout=10, interval=0.3,
                 what=f"the confirmation after a click at ({right}, {y})")
        window.display.x(["xdotool", "key", "Escape"])
        wait_for(lambda: not window.confirm_box(window.shot("closed")), timeout=10, interval=0.3,
                 what="the confirmation closed")
    # The page's thin scroll bar stands right of the buttons, 3 px and the row's padding away.
    shot = window.shot("scroll-bar")
    thumb = thumb_colour(shot.at(right + 4, middle))  # the list's padding, beside the row
    bar = [x for x in range(right + 1, 410) if near(shot.at(x, middle), thumb)]
    assert len(bar) == 6 and bar[0] > right + 3, (bar, shot.at(right + 8, middle))


def near(pixel, colour, tolerance=3):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def hold_pointer_on(window, x, y, until):
    """Keeps the pointer moving a pixel back and forth at (x, y), so that the Tasks list does not
    reload under it, until `until()` holds."""
    step = 0
    while not until():
        step += 1
        window.display.x(["xdotool", "mousemove", "--window", window.app.wid, x + step % 2, y])


def close_listed_window(window, task_windows):
    """One window listed in Tasks, then closed behind the list's back while the pointer holds the
    list still: (the buttons of its row, which still shows it)."""
    w = task_windows([{"name": "gone", "title": "Soon gone"}])
    window.open_view("tasks")
    buttons = wait_for(lambda: row_buttons(window.shot("row")), timeout=20, interval=0.5,
                       what="the task row")
    switch = buttons["switch"]
    closed = []
    window.display.x(["wmctrl", "-i", "-c", str(w.ids["gone"])])
    hold_pointer_on(window, switch[0] + 13, (switch[1] + switch[3]) // 2,
                    lambda: closed or closed.append(w.wait_closed()))
    return buttons


def listed(window):
    return row_buttons(window.shot("list")) is not None


def test_a_failed_row_action_clicked_with_the_mouse_does_not_stop_the_reloads(window, task_windows):
    close_listed_window(window, task_windows)
    window.display.x(["xdotool", "click", "1"])  # "Switch to" a window that is gone: it fails
    # Off the Tasks section, so that only the focus left on the clicked button could hold it.
    window.display.x(["xdotool", "mousemove", "--window", window.app.wid, 250, 30])
    wait_for(lambda: not listed(window), timeout=30, interval=0.5,
             what="the gone window to leave the list")


def test_keyboard_focus_on_a_row_button_holds_the_list(window, task_windows):
    w = task_windows([{"name": "gone", "title": "Soon gone"}])
    window.open_view("tasks")
    wait_for(lambda: listed(window), timeout=20, interval=0.5, what="the task row")
    window.display.x(["xdotool", "mousemove", "--window", window.app.wid, 250, 30])
    window.click(150, 147)  # the search field
    window.display.x(["xdotool", "key", "Tab", "Tab"])  # past the sort choice to "Switch to"
    wait_for(lambda: window.shot("ring").find(RING, (300, ROW_TOP - 4, 404, ROW_TOP + 48), 16),
             timeout=20, interval=0.3, what="the focus ring on the row's first button")
    window.display.x(["wmctrl", "-i", "-c", str(w.ids["gone"])])
    w.wait_closed()
    window.display.x(["xdotool", "sleep", "10"])  # more than two rounds of the 4 s timer
    assert listed(window), "the list reloaded under the keyboard focus"
    window.display.x(["xdotool", "key", "shift+Tab", "shift+Tab"])  # back to the search field
    wait_for(lambda: not listed(window), timeout=30, interval=0.5,
             what="the gone window to leave the list")
