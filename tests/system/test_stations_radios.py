"""The radio, Bluetooth and Wi-Fi commands end to end: orvel-call through the real dispatcher and
backends, against python-dbusmock's NetworkManager and BlueZ on a private system bus and an
rfkill fixture tree. Every program runs inside the test's network namespace."""

from __future__ import annotations

import re
import struct
import threading
import uuid

import dbus

import pytest

from conftest import wait_for

from services import (ACTIVATED, BLUEZ_DEVICE, DEVICE, DISCONNECTED, HOSTILE, NM, bus,
                      bluetooth_setup, orvel_call, radio_tree, wifi_setup)



MOCK = "org.freedesktop.DBus.Mock"  # every mocked object's own control interface
SETTINGS = "/org/freedesktop/NetworkManager/Settings"
WIRELESS = DEVICE + ".Wireless"
RESTRICTED = "Windows restricted nearby networks. Saved profiles are still listed when available."


def refuse(mock, path, interface, method, in_sig, out_sig, error, message):
    """Makes the mocked object's method answer with that D-Bus error."""
    mock.object(path, MOCK).AddMethod(interface, method, in_sig, out_sig,
                                      f"raise dbus.exceptions.DBusException({message!r}, name={error!r})")


def calls_in_log(mock, method):
    """How often the mock was called with `method` (its log has a line per call, and one more
    per failed call)."""
    return len(re.findall(rf"^\S+ {method}$", mock.log.read_text(errors="replace"), re.M))


@pytest.fixture
def call(netns, bus):
    return lambda command, args=None, **kw: orvel_call(netns, bus, command, args, **kw)


# ---- Wi-Fi ---------------------------------------------------------------------------------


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
    assert networks[0] == {"label": "Home", "profile": "Home", "strength": 81, "connected": False,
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


def test_wifi_adapter_named_by_vendor_and_product(bus, call, tmp_path):
    nm = bus.start("networkmanager_orvel")
    dev = nm.control.AddWiFiDevice("wlan0dev", "wlan0", DISCONNECTED)
    nm.control.AddDisconnect(dev, 7)
    root = tmp_path / "root"
    (root / "run/udev/data").mkdir(parents=True)
    (root / "run/udev/data/n7").write_text(
        "I:123\nE:ID_VENDOR_FROM_DATABASE=Intel Corporation\nE:ID_MODEL_FROM_DATABASE=Wi-Fi 6 AX201\n")
    ok, adapters = call("wifi_list", {"rescan": False}, root=root)
    assert ok and adapters[0]["name"] == "Intel Corporation Wi-Fi 6 AX201"


def test_wifi_service_vanishing_mid_call(netns, bus, tmp_path):
    nm, _ = wifi_setup(bus)
    nm.control.SlowSettings(30.0)
    lists = lambda: nm.log.read_text(errors="replace").count(" ListConnections")  # noqa: E731
    before = lists()
    answer = {}
    worker = threading.Thread(target=lambda: answer.update(
        result=orvel_call(netns, bus, "wifi_list", {"rescan": False})))
    worker.start()
    wait_for(lambda: lists() > before, timeout=30, what="the slow call under way")
    nm.stop()
    worker.join(20)
    # The adapters and their networks were read before it left: they are listed, without the
    # saved profiles, with the failure as their notice.
    ok, adapters = answer["result"]
    assert ok, adapters
    assert adapters[0]["notice"] == "The Windows Wi-Fi service is stopped."
    assert [n["profile"] for n in adapters[0]["networks"]] == [None] * 4


def test_wifi_saved_connections_refused(bus, call):
    # The networks are still listed, without their profiles, and the refused list is its notice;
    # the refused call is asked once for the whole job.
    nm, _ = wifi_setup(bus)
    refuse(nm, SETTINGS, NM + ".Settings", "ListConnections", "", "ao",
           "org.freedesktop.DBus.Error.AccessDenied", "Not authorized")
    before = calls_in_log(nm, "ListConnections")
    ok, adapters = call("wifi_list", {"rescan": False})
    assert ok, adapters
    networks = adapters[0]["networks"]
    assert [n["label"] for n in networks] == ["Home", "Cafe", HOSTILE, "\ufffd" * 32]
    assert [n["profile"] for n in networks] == [None] * 4
    assert adapters[0]["notice"] == RESTRICTED
    assert calls_in_log(nm, "ListConnections") - before == 1


def scan_wait(mock):
    """Seconds from the last scan request to the saved connections' list that followed it, by the
    mock's own clock: the wait after a scan falls between the two."""
    lines = mock.log.read_text(errors="replace").splitlines()
    at = max(i for i, line in enumerate(lines) if re.match(r"^\S+ RequestScan\b", line))
    after = next(line for line in lines[at:] if re.match(r"^\S+ ListConnections$", line))
    return float(after.split()[0]) - float(lines[at].split()[0])


def test_wifi_scan_not_allowed_lists_the_known_networks(bus, call):
    # NetworkManager's refusals of a scan that it will not run now, in its own words: the known
    # networks are listed with no notice, and only a scan under way is waited for.
    nm, dev = wifi_setup(bus)
    known = [n["label"] for n in call("wifi_list", {"rescan": False})[1][0]["networks"]]
    not_allowed = NM + ".Device.NotAllowed"
    for message, waits in (("Scanning not allowed while already scanning", True),
                           ("Scanning not allowed immediately following previous scan", False),
                           ("Scanning not allowed while unavailable or activating", False),
                           ("Scanning not allowed while unavailable", False),
                           ("Scanning not allowed at this time", False)):
        refuse(nm, dev, WIRELESS, "RequestScan", "a{sv}", "", not_allowed, message)
        ok, adapters = call("wifi_list", {"rescan": True})
        assert ok, adapters
        assert adapters[0]["notice"] is None, message
        assert [n["label"] for n in adapters[0]["networks"]] == known, message
        assert (scan_wait(nm) >= 2.5) == waits, message
    # Other refusals keep their notices.
    for error, message, notice in ((NM + ".PermissionDenied", "Not authorized to perform this operation", RESTRICTED),
                                   ("org.freedesktop.DBus.Error.UnknownObject",
                                    f"No such object path '{dev}'", "Windows Wi-Fi error 1168.")):
        refuse(nm, dev, WIRELESS, "RequestScan", "a{sv}", "", error, message)
        ok, adapters = call("wifi_list", {"rescan": True})
        assert ok, adapters
        assert adapters[0]["notice"] == notice, message
        assert scan_wait(nm) < 2.5, message


def add_wifi_connection(mock, name, ssid: bytes, **wireless):
    """A saved Wi-Fi connection with more of its 802-11-wireless settings; returns its path."""
    settings = mock.object(SETTINGS, NM + ".Settings")
    general = {"id": name, "type": "802-11-wireless", "uuid": str(uuid.uuid4())}
    if "timestamp" in wireless:
        general["timestamp"] = dbus.UInt64(wireless.pop("timestamp"))
    return settings.AddConnection({"connection": general,
                                   "802-11-wireless": {"ssid": dbus.ByteArray(ssid), **wireless}})


def test_wifi_hotspot_and_mesh_profiles_are_no_networks(bus, call):
    nm, dev = wifi_setup(bus)
    hotspot = add_wifi_connection(nm, "Hotspot", b"Orvel hotspot", mode="ap")
    add_wifi_connection(nm, "Mesh", b"Cafe", mode="mesh")
    add_wifi_connection(nm, "Games", b"Games night", mode="adhoc")
    add_wifi_connection(nm, "Plain", b"Plain", mode="infrastructure")
    ok, adapters = call("wifi_list", {"rescan": False})
    assert ok, adapters
    networks = adapters[0]["networks"]
    assert [n["label"] for n in networks] == ["Home", "Cafe", HOSTILE, "\ufffd" * 32, "Far away", "Games", "Plain"]
    assert [n["profile"] for n in networks if n["label"] == "Cafe"] == [None]
    key = adapters[0]["key"]
    for name in ("Hotspot", "Mesh"):
        assert call("wifi_action", {"adapter": key, "profile": name, "disconnect": False}) == \
            (False, "This profile is no longer saved.")
    assert calls_in_log(nm, "ActivateConnection") == 0
    assert nm.get(dev, DEVICE, "State") == DISCONNECTED

    # Running the hotspot, the device joins no network, and its own access point is none to join.
    own = nm.control.AddAccessPoint(dev, "own", "Orvel hotspot", "11:22:33:44:55:66", 3, 2437, 54000, 100, 0x100)
    nm.control.AddActiveConnection([dev], hotspot, own, "hotspot", 2)
    nm.control.SetProperty(dev, WIRELESS, "Mode", dbus.UInt32(3, variant_level=1))
    ok, adapters = call("wifi_list", {"rescan": False})
    assert ok, adapters
    assert (adapters[0]["connected"], adapters[0]["link"]) == (False, None)
    assert "Orvel hotspot" not in [n["label"] for n in adapters[0]["networks"]]
    assert not any(n["connected"] for n in adapters[0]["networks"])


def active_connection(mock, dev):
    return mock.get(mock.get(dev, DEVICE, "ActiveConnection"), NM + ".Connection.Active", "Connection")


def test_wifi_connect_chooses_the_saved_network_in_range(bus, call):
    nm = bus.start("networkmanager_orvel")
    dev = nm.control.AddWiFiDevice("wlan0dev", "wlan0", DISCONNECTED)
    nm.control.AddDisconnect(dev, 0)
    nm.control.AddAccessPoint(dev, "upstairs", "Home upstairs", "00:11:22:33:44:01", 2, 2437, 54000, 72, 0x100)
    nm.control.AddAccessPoint(dev, "office", "Office", "00:11:22:33:44:02", 2, 2437, 54000, 60, 0x100)
    # Two of each name, the one out of range first and the more recently used.
    long_name = "L" * 256
    add_wifi_connection(nm, "Home", b"Home downstairs", timestamp=1_900_000_000)
    near = add_wifi_connection(nm, "Home", b"Home upstairs", timestamp=1_700_000_000)
    add_wifi_connection(nm, long_name + " (old office)", b"Old office", timestamp=1_900_000_000)
    office = add_wifi_connection(nm, long_name + " (office)", b"Office", timestamp=1_700_000_000)
    ok, adapters = call("wifi_list", {"rescan": False})
    assert ok, adapters
    key = adapters[0]["key"]
    assert [(n["label"], n["profile"]) for n in adapters[0]["networks"]] == \
        [("Home upstairs", "Home"), ("Office", long_name)]
    for profile, chosen in (("Home", near), (long_name, office)):
        assert call("wifi_action", {"adapter": key, "profile": profile, "disconnect": False}) == (True, None)
        assert active_connection(nm, dev) == chosen, profile
        assert call("wifi_action", {"adapter": key, "profile": profile, "disconnect": True}) == (True, None)


def test_wifi_profile_bound_to_another_adapter_by_hardware_address(bus, call):
    nm = bus.start("networkmanager_orvel")
    devices = {}
    for n, address in ((0, "11:22:33:44:55:66"), (1, "11:22:33:44:55:77")):
        dev = devices[f"wlan{n}"] = nm.control.AddWiFiDevice(f"wlan{n}dev", f"wlan{n}", DISCONNECTED)
        for prop in ("PermHwAddress", "HwAddress"):
            nm.control.SetProperty(dev, WIRELESS, prop, dbus.String(address, variant_level=1))
        nm.control.AddAccessPoint(dev, f"work{n}", "Work", f"00:11:22:33:44:0{n}", 2, 2437, 54000, 70, 0x100)
    add_wifi_connection(nm, "Work", b"Work", **{"mac-address": dbus.ByteArray(bytes.fromhex("112233445577"))})
    ok, adapters = call("wifi_list", {"rescan": False})
    assert ok, adapters
    listed = {a["name"]: [n["profile"] for n in a["networks"]] for a in adapters}
    assert listed == {"wlan0": [None], "wlan1": ["Work"]}
    keys = {a["name"]: a["key"] for a in adapters}
    assert call("wifi_action", {"adapter": keys["wlan0"], "profile": "Work", "disconnect": False}) == \
        (False, "This profile is no longer saved.")
    assert nm.get(devices["wlan0"], DEVICE, "State") == DISCONNECTED
    assert call("wifi_action", {"adapter": keys["wlan1"], "profile": "Work", "disconnect": False}) == (True, None)
    assert nm.get(devices["wlan1"], DEVICE, "State") == ACTIVATED


def test_wifi_profile_named_beyond_a_profile_names_length(bus, call):
    nm, dev = wifi_setup(bus)
    # 300 UTF-16 units; the cut after 256 falls inside the surrogate pair.
    name = "L" * 255 + "\U0001F600" + "x" * 43
    settings = nm.object(SETTINGS, NM + ".Settings")
    settings.AddConnection({"connection": {"id": name, "type": "802-11-wireless",
                                           "uuid": "9d5cfc3c-2222-4c52-a5f6-2b8c3e4b0a02"},
                            "802-11-wireless": {"ssid": dbus.ByteArray(b"Cafe")}})
    ok, adapters = call("wifi_list", {"rescan": False})
    assert ok, adapters
    listed = "L" * 255 + "\ufffd"
    cafe = [n for n in adapters[0]["networks"] if n["label"] == "Cafe"]
    assert [n["profile"] for n in cafe] == [listed]
    assert call("wifi_action", {"adapter": adapters[0]["key"], "profile": listed, "disconnect": False}) == \
        (True, None)
    assert nm.get(dev, DEVICE, "State") == ACTIVATED
    ok, again = call("wifi_list", {"rescan": False})
    assert again[0]["link"]["profile"] == listed


def test_wifi_without_adapters(bus, call):
    bus.start("networkmanager_orvel")
    assert call("wifi_list", {"rescan": False}) == (True, [])


# ---- Bluetooth -----------------------------------------------------------------------------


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


def test_bluetooth_pairing_started_after_the_window_was_busy(bus, call):
    # The event loop is busy past the 10 s that the job waits for the started pairing; the
    # pairing posted to it still starts once it is free, on the job's connection.
    bz, paths = bluetooth_setup(bus)
    busy = {"ORVEL_CALL_BLOCK_MS": "14000", "ORVEL_CALL_LINGER_MS": "8000"}
    assert call("bluetooth_pair", {"key": paths["keyboard"], "le": False, "pair": True}, env=busy) == \
        (False, "The window is busy.")
    assert calls_in_log(bz, "Pair") == 1
    assert bz.get(paths["keyboard"], BLUEZ_DEVICE, "Paired")


def test_bluetooth_refused_snapshot_is_asked_once(bus, call):
    bz, _ = bluetooth_setup(bus)
    refuse(bz, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", "", "a{oa{sa{sv}}}",
           "org.freedesktop.DBus.Error.AccessDenied", "Not authorized")
    before = calls_in_log(bz, "GetManagedObjects")
    assert call("bluetooth_list", {"discover": False}) == \
        (False, "Windows reported Not authorized. Try Windows Settings.")
    assert calls_in_log(bz, "GetManagedObjects") - before == 1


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
    assert call("radio_info", {"kind": "bluetooth"}, root=root) == (True, {"name": "hci0", "state": "on"})
    assert call("radio_info", {"kind": "wifi"}, root=root) == (True, {"name": "phy0", "state": "off"})
    assert call("radio_info", {"kind": "Wifi"}, root=root) == (False, "Unknown radio.")

    assert call("radio_set", {"kind": "wifi", "on": True}, root=root) == (True, None)
    assert last_event(root) == (1, 2, 0)
    assert call("radio_set", {"kind": "bluetooth", "on": False}, root=root) == (True, None)
    assert last_event(root) == (3, 2, 1)

    (root / "dev/rfkill").unlink()
    assert call("radio_set", {"kind": "wifi", "on": True}, root=root) == \
        (False, "Windows controls this radio. Open Settings to change it.")


def test_radio_hard_blocked_and_missing(bus, call, tmp_path):
    root = radio_tree(tmp_path / "root", [("rfkill0", 0, "wlan", "phy1", 0, 1)])
    assert call("radio_info", {"kind": "wifi"}, root=root) == (True, {"name": "phy1", "state": "disabled"})
    assert call("radio_set", {"kind": "wifi", "on": True}, root=root) == \
        (False, "Windows did not allow the change.")
    assert call("radio_info", {"kind": "bluetooth"}, root=root) == (False, "No compatible radio detected.")


def test_radios_without_a_system_bus(netns, tmp_path):
    # rfkill is no desktop service: the radios answer and switch with no bus to reach.
    root = radio_tree(tmp_path / "root", [("rfkill0", 0, "wlan", "phy0", 1, 0)])
    assert orvel_call(netns, None, "radio_info", {"kind": "wifi"}, root=root) == \
        (True, {"name": "phy0", "state": "off"})
    assert orvel_call(netns, None, "radio_set", {"kind": "wifi", "on": True}, root=root) == (True, None)
    assert last_event(root) == (0, 2, 0)
