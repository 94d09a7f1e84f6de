"""The Bluetooth and Wi-Fi views in the real window (WebKitGTK under Xvfb) against the mocked
services on a private bus: the lists show, and forgetting, pairing, connecting and disconnecting
from the page change the services' state."""

from __future__ import annotations

import pytest

from conftest import screenshot, wait_for
from services import ACTIVATED, BLUEZ_DEVICE, DEVICE, DISCONNECTED, bluetooth_setup, bus, wifi_setup  # noqa: F401
from test_page import Shot

DOCK = {"bluetooth": (211, 545), "wifi": (292, 545)}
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
            if not self.live(self.shot("view")):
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
