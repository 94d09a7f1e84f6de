"""The radio, Bluetooth and Wi-Fi commands end to end: orvel-call through the real dispatcher and
backends, against python-dbusmock's NetworkManager and BlueZ on a private system bus and an
rfkill fixture tree. Every program runs inside the test's network namespace."""

from __future__ import annotations

import re
import struct

import dbus
import pytest

from services import SystemBus, orvel_call, radio_tree

NM = "org.freedesktop.NetworkManager"
DEVICE = NM + ".Device"
AP = NM + ".AccessPoint"
BLUEZ_DEVICE = "org.bluez.Device1"
ACTIVATED, DISCONNECTED = 100, 30
HOSTILE = "<img src=x onerror=alert(1)>\u202e\x01"


@pytest.fixture
def bus(netns, tmp_path):
    b = SystemBus(netns, tmp_path / "bus")
    yield b
    b.close()


@pytest.fixture
def call(netns, bus):
    return lambda command, args=None, **kw: orvel_call(netns, bus, command, args, **kw)


# ---- Wi-Fi ---------------------------------------------------------------------------------


def wifi_setup(bus):
    nm = bus.start("networkmanager_orvel")
    c = nm.control
    dev = c.AddWiFiDevice("wlan0dev", "wlan0", DISCONNECTED)
    c.AddDisconnect(dev, 0)
    c.AddAccessPoint(dev, "home", "Home", "00:11:22:33:44:01", 2, 2437, 54000, 72, 0x100)
    c.AddAccessPoint(dev, "cafe", "Cafe", "00:11:22:33:44:02", 2, 2437, 54000, 40, 0)
    c.AddAccessPoint(dev, "hostile", HOSTILE, "00:11:22:33:44:03", 2, 2437, 54000, 30, 0)
    ff = c.AddAccessPoint(dev, "ff", "x", "00:11:22:33:44:04", 2, 2437, 54000, 20, 0)
    c.SetProperty(ff, AP, "Ssid", dbus.ByteArray(b"\xff" * 32, variant_level=1))
    c.AddWiFiConnection(dev, "homeconn", "Home", "")
    settings = nm.object("/org/freedesktop/NetworkManager/Settings", NM + ".Settings")
    settings.AddConnection({"connection": {"id": "Far away", "type": "802-11-wireless",
                                           "uuid": "9d5cfc3c-1111-4c52-a5f6-2b8c3e4b0a01"},
                            "802-11-wireless": {"ssid": dbus.ByteArray(b"Faraway")}})
    return nm, dev


def test_wifi_list_connect_and_disconnect(bus, call):
    nm, dev = wifi_setup(bus)
    ok, adapters = call("wifi_list", {"rescan": False})
    assert ok, adapters
    assert len(adapters) == 1
    adapter = adapters[0]
    assert list(adapter) == ["key", "name", "connected", "link", "networks", "notice"]
    assert re.fullmatch(r"[0-9a-f]{32}", adapter["key"])
    assert (adapter["name"], adapter["connected"], adapter["link"], adapter["notice"]) == \
        ("wlan0", False, None, None)
    networks = adapter["networks"]
    assert [n["label"] for n in networks] == ["Home", "Cafe", HOSTILE, "\ufffd" * 32, "Far away"]
    assert networks[0] == {"label": "Home", "profile": "Home", "strength": 72, "connected": False,
                           "secure": True, "connectable": True}
    assert networks[1]["profile"] is None and networks[1]["secure"] is False
    assert networks[4] == {"label": "Far away", "profile": "Far away", "strength": None,
                           "connected": False, "secure": None, "connectable": True}

    key = adapter["key"]
    assert call("wifi_action", {"adapter": key, "profile": "Home", "disconnect": False}) == (True, None)
    assert nm.get(dev, DEVICE, "State") == ACTIVATED
    ok, again = call("wifi_list", {"rescan": False})
    assert again[0]["key"] == key, "the adapter keeps its key"
    assert again[0]["connected"] is True
    assert again[0]["link"]["profile"] == "Home"

    assert call("wifi_action", {"adapter": key, "profile": "Cafe", "disconnect": True}) == \
        (False, "The current connection changed. Refresh first.")
    assert call("wifi_action", {"adapter": key, "profile": "Home", "disconnect": True}) == (True, None)
    assert nm.get(dev, DEVICE, "State") == DISCONNECTED
    # Disconnecting an idle adapter is no failure.
    assert call("wifi_action", {"adapter": key, "profile": None, "disconnect": True}) == (True, None)


def test_wifi_forged_arguments_and_rescan(bus, call):
    wifi_setup(bus)
    key = call("wifi_list", {"rescan": True})[1][0]["key"]
    assert call("wifi_action", {"adapter": "0" * 32, "profile": "Home", "disconnect": False}) == \
        (False, "Adapter is no longer available.")
    assert call("wifi_action", {"adapter": key.upper(), "profile": None, "disconnect": False}) == \
        (False, "Adapter is no longer available.")
    assert call("wifi_action", {"adapter": key, "profile": None, "disconnect": False}) == \
        (False, "Select a saved profile.")
    assert call("wifi_action", {"adapter": key, "disconnect": False}) == (False, "Select a saved profile.")
    for forged in ("home", "Home; rm -rf /", "../Home", "\u202eHome"):
        assert call("wifi_action", {"adapter": key, "profile": forged, "disconnect": False}) == \
            (False, "This profile is no longer saved.")
    ok, text = call("wifi_action", {"adapter": key, "profile": 5, "disconnect": False})
    assert not ok and "profile" in text


def test_wifi_stopped_service(bus, call):
    nm, _ = wifi_setup(bus)
    key = call("wifi_list", {"rescan": False})[1][0]["key"]
    nm.stop()
    stopped = "The Windows Wi-Fi service is stopped."
    assert call("wifi_list", {"rescan": False}) == (False, stopped)
    assert call("wifi_action", {"adapter": key, "profile": None, "disconnect": True}) == (False, stopped)


def test_wifi_without_adapters(bus, call):
    bus.start("networkmanager_orvel")
    assert call("wifi_list", {"rescan": False}) == (True, [])


# ---- Bluetooth -----------------------------------------------------------------------------


def bluetooth_setup(bus):
    bz = bus.start("bluez_orvel")
    c = bz.control
    c.AddAdapter("hci0", "Orvel test")
    paths = {
        "phones": c.AddDevice("hci0", "11:22:33:44:55:01", "Phones"),
        "band": c.AddLEDevice("hci0", "11:22:33:44:55:02", "Band"),
        "hostile": c.AddDevice("hci0", "11:22:33:44:55:03", HOSTILE),
        "blank": c.AddDevice("hci0", "11:22:33:44:55:04", " \t "),
        "keyboard": c.AddDevice("hci0", "11:22:33:44:55:05", "keyboard"),
    }
    c.PairDevice("hci0", "11:22:33:44:55:01", 0x240404)
    c.ConnectDevice("hci0", "11:22:33:44:55:01")
    c.PairDevice("hci0", "11:22:33:44:55:02", 0)
    return bz, paths


def test_bluetooth_list_pair_and_forget(bus, call):
    bz, paths = bluetooth_setup(bus)
    ok, devices = call("bluetooth_list", {"discover": False})
    assert ok, devices
    assert [list(d) for d in devices][:1] == [["key", "name", "paired", "connected", "le"]]
    assert devices == [
        {"key": paths["phones"], "name": "Phones", "paired": True, "connected": True, "le": False},
        {"key": paths["band"], "name": "Band", "paired": True, "connected": False, "le": True},
    ]

    ok, found = call("bluetooth_list", {"discover": True})
    assert ok, found
    assert [d["name"] for d in found] == ["Phones", "Band", HOSTILE, "keyboard"]
    assert not bz.get("/org/bluez/hci0", "org.bluez.Adapter1", "Discovering")

    assert call("bluetooth_pair", {"key": paths["keyboard"], "le": False, "pair": True}) == (True, None)
    assert bz.get(paths["keyboard"], BLUEZ_DEVICE, "Paired")
    assert call("bluetooth_pair", {"key": paths["keyboard"], "le": False, "pair": True}) == \
        (False, "Device no longer available. Scan again.")

    assert call("bluetooth_pair", {"key": paths["band"], "le": True, "pair": False}) == (True, None)
    assert paths["band"] not in [d["key"] for d in call("bluetooth_list", {"discover": False})[1]]


def test_bluetooth_failed_pairing_and_forged_keys(bus, call):
    bz, paths = bluetooth_setup(bus)
    bz.control.FailPairing(paths["hostile"], "org.bluez.Error.AuthenticationFailed", "Authentication Failed")
    assert call("bluetooth_pair", {"key": paths["hostile"], "le": False, "pair": True}) == \
        (False, "Windows reported Authentication Failed. Try Windows Settings.")
    gone = (False, "Device no longer available. Scan again.")
    for forged in ("/org/bluez/hci0/dev_00_00_00_00_00_00", "", paths["keyboard"] + "/..", "<b>"):
        assert call("bluetooth_pair", {"key": forged, "le": False, "pair": True}) == gone
    assert call("bluetooth_pair", {"key": paths["band"], "le": False, "pair": False}) == gone


def test_bluetooth_stopped_service(bus, call):
    bz, _ = bluetooth_setup(bus)
    bz.stop()
    ok, text = call("bluetooth_list", {"discover": False})
    assert not ok
    assert text.startswith("Windows reported ") and text.endswith(". Try Windows Settings.")
    assert "org.bluez" in text


def test_bluetooth_without_adapter(bus, call):
    bus.start("bluez_orvel")
    assert call("bluetooth_list", {"discover": False}) == (True, [])


# ---- radios --------------------------------------------------------------------------------


def last_event(root):
    idx, _type, op, soft, hard = struct.unpack("=IBBBB", (root / "dev/rfkill").read_bytes()[-8:])
    return idx, op, soft


def test_radios_on_a_fixture_tree(bus, call, tmp_path):
    root = radio_tree(tmp_path / "root", [
        ("rfkill3", 3, "bluetooth", "hci0", 0, 0),
        ("rfkill1", 1, "wlan", "phy0", 1, 0),
        ("rfkill5", 5, "wlan", "phy1\u202e<b>", 0, 1),
    ])
    assert call("radio_info", {"kind": "bluetooth"}, radio_root=root) == (True, {"name": "hci0", "state": "on"})
    assert call("radio_info", {"kind": "wifi"}, radio_root=root) == (True, {"name": "phy0", "state": "off"})
    assert call("radio_info", {"kind": "Wifi"}, radio_root=root) == (False, "Unknown radio.")

    assert call("radio_set", {"kind": "wifi", "on": True}, radio_root=root) == (True, None)
    assert last_event(root) == (1, 2, 0)
    assert call("radio_set", {"kind": "bluetooth", "on": False}, radio_root=root) == (True, None)
    assert last_event(root) == (3, 2, 1)

    (root / "dev/rfkill").unlink()
    assert call("radio_set", {"kind": "wifi", "on": True}, radio_root=root) == \
        (False, "Windows controls this radio. Open Settings to change it.")


def test_radio_hard_blocked_and_missing(bus, call, tmp_path):
    root = radio_tree(tmp_path / "root", [("rfkill0", 0, "wlan", "phy1", 0, 1)])
    assert call("radio_info", {"kind": "wifi"}, radio_root=root) == (True, {"name": "phy1", "state": "disabled"})
    assert call("radio_set", {"kind": "wifi", "on": True}, radio_root=root) == \
        (False, "Windows did not allow the change.")
    assert call("radio_info", {"kind": "bluetooth"}, radio_root=root) == (False, "No compatible radio detected.")
