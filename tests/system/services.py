"""A private system bus with python-dbusmock's NetworkManager and BlueZ on it, for the tests of
the Bluetooth and Wi-Fi stations. Nothing here touches the machine's own buses: the bus daemon
listens on a socket in the test's folder, and every program is pointed at it explicitly.

  SystemBus(netns, folder)   dbus-daemon inside the namespace; `.address`, `.env`,
                             `.connection()` (a python-dbus connection for the test's own calls)
  bus.start(template)        a dbusmock service from tests/system/mocks; returns a Mock with the
                             mock's control object (`.control`) and `stop()`
  radio_tree(folder, ...)    an rfkill fixture tree with a plain file as /dev/rfkill
  orvel_call(...)            runs tests/tools/orvel-call; returns (ok, json-or-text); with no
                             bus, the command finds none
  wifi_setup(bus), bluetooth_setup(bus)   the mocks with a few networks and devices, hostile
                             names among them
"""

from __future__ import annotations

import json
import os
import subprocess
from pathlib import Path

import dbus
import pytest

from conftest import BUILD, stop_process, wait_for

NM = "org.freedesktop.NetworkManager"
DEVICE = NM + ".Device"
AP = NM + ".AccessPoint"
BLUEZ_DEVICE = "org.bluez.Device1"
ACTIVATED, DISCONNECTED = 100, 30
HOSTILE = "<img src=x onerror=alert(1)>\u202e\x01"

MOCKS = Path(__file__).resolve().parent / "mocks"
ORVEL_CALL = BUILD / "tests/tools/orvel-call"

CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
{limits}  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
"""

BUS_NAMES = {"networkmanager_orvel": "org.freedesktop.NetworkManager", "bluez_orvel": "org.bluez"}
# The object and interface that take each mock's control calls.
CONTROL = {"networkmanager_orvel": ("/org/freedesktop", "org.freedesktop.DBus.Mock"),
           "bluez_orvel": ("/", "org.bluez.Mock")}


class Mock:
    def __init__(self, bus: "SystemBus", template: str):
        self.bus_name = BUS_NAMES[template]
        self.log = bus.folder / f"{template}.log"
        with open(self.log, "wb") as out:
            self.proc = subprocess.Popen(
                bus.netns.cmd(["/usr/bin/python3", "-m", "dbusmock", "--system", "--template",
                               MOCKS / f"{template}.py"]),
                env={**os.environ, **bus.env}, stdout=out, stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL)
        self.connection = bus.connection()
        wait_for(lambda: self.connection.name_has_owner(self.bus_name), timeout=30,
                 what=f"{self.bus_name} on the private bus")
        path, interface = CONTROL[template]
        self.control = dbus.Interface(self.connection.get_object(self.bus_name, path), interface)

    def object(self, path, interface):
        return dbus.Interface(self.connection.get_object(self.bus_name, path), interface)

    def get(self, path, interface, prop):
        return self.object(path, dbus.PROPERTIES_IFACE).Get(interface, prop)

    def stop(self):
        stop_process(self.proc)
        wait_for(lambda: not self.connection.name_has_owner(self.bus_name), what="the mock to leave")


class SystemBus:
    """`limits` are the daemon's own (max_connections_per_user, ...), for a bus that admits fewer
    clients than its default."""

    def __init__(self, netns, folder: Path, limits=None):
        self.netns = netns
        self.folder = folder
        folder.mkdir(parents=True, exist_ok=True)
        socket = folder / "system_bus_socket"
        config = folder / "system.conf"
        limit_lines = "".join(f'  <limit name="{name}">{value}</limit>\n' for name, value in (limits or {}).items())
        config.write_text(CONFIG.format(socket=socket, limits=limit_lines))
        self.proc = subprocess.Popen(
            netns.cmd(["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                       "--print-address"]),
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            pytest.fail("the private bus did not start")
        self.env = {"DBUS_SYSTEM_BUS_ADDRESS": self.address}
        self.mocks: list[Mock] = []
        self._connection = None

    def connection(self):
        if self._connection is None:
            self._connection = dbus.bus.BusConnection(self.address)
        return self._connection

    def start(self, template: str) -> Mock:
        mock = Mock(self, template)
        self.mocks.append(mock)
        return mock

    def close(self):
        for mock in self.mocks:
            stop_process(mock.proc)
        if self._connection is not None:
            self._connection.close()
        stop_process(self.proc)


@pytest.fixture
def bus(netns, tmp_path):
    """A private system bus for one test; it and every mock on it end with the test."""
    b = SystemBus(netns, tmp_path / "bus")
    yield b
    b.close()


def radio_tree(folder: Path, switches) -> Path:
    """rfkill switches (folder, index, type, name, soft, hard) under folder/sys/class/rfkill, and
    folder/dev/rfkill as a plain, empty file that takes the writes."""
    for name, index, kind, label, soft, hard in switches:
        d = folder / "sys/class/rfkill" / name
        d.mkdir(parents=True)
        for attr, value in (("index", index), ("type", kind), ("name", label), ("soft", soft),
                            ("hard", hard)):
            (d / attr).write_text(f"{value}\n")
    (folder / "dev").mkdir(parents=True, exist_ok=True)
    (folder / "dev/rfkill").write_bytes(b"")
    return folder


NO_BUS = "unix:path=/nonexistent/orvel-no-bus"  # an address where no bus listens


def call_env(bus: SystemBus | None, root: Path | None = None, extra=None):
    """The environment of orvel-call: the private bus (with `bus` None, no system bus either), no
    session bus and no display, the fixture tree `root`, then `extra`."""
    system = bus.env if bus else {"DBUS_SYSTEM_BUS_ADDRESS": NO_BUS}
    env = {**os.environ, **system, "DBUS_SESSION_BUS_ADDRESS": NO_BUS}
    env.pop("DISPLAY", None)
    if root:
        env["ORVEL_CALL_ROOT"] = str(root)
    env.update(extra or {})
    return env


def orvel_call(netns, bus: SystemBus | None, command: str, args=None, root: Path | None = None,
               timeout=60, env=None):
    """Runs one command; `env` adds to its environment."""
    if not ORVEL_CALL.exists():
        pytest.skip(f"{ORVEL_CALL} is not built")
    argv = [ORVEL_CALL, command] + ([json.dumps(args)] if args is not None else [])
    done = subprocess.run(netns.cmd(argv), env=call_env(bus, root, env), capture_output=True, text=True,
                          timeout=timeout)
    out = done.stdout.strip()
    if done.returncode == 0:
        return True, json.loads(out)
    assert out.startswith("error: "), (done.returncode, out, done.stderr)
    return False, out[len("error: "):]


# ---- the mocked services' contents shared by the tests ------------------------------------


def wifi_setup(bus):
    nm = bus.start("networkmanager_orvel")
    c = nm.control
    dev = c.AddWiFiDevice("wlan0dev", "wlan0", DISCONNECTED)
    c.AddDisconnect(dev, 0)
    c.AddAccessPoint(dev, "home", "Home", "00:11:22:33:44:01", 2, 2437, 54000, 72, 0x100)
    c.AddAccessPoint(dev, "cafe", "Cafe", "00:11:22:33:44:02", 2, 2437, 54000, 40, 0)
    # A second access point of Home (one entry, the stronger's figures) and a hidden network.
    c.AddAccessPoint(dev, "home5", "Home", "00:11:22:33:44:05", 2, 5180, 54000, 81, 0x100)
    c.AddAccessPoint(dev, "hidden", "", "00:11:22:33:44:06", 2, 2437, 54000, 95, 0x100)
    c.AddAccessPoint(dev, "hostile", HOSTILE, "00:11:22:33:44:03", 2, 2437, 54000, 30, 0)
    ff = c.AddAccessPoint(dev, "ff", "x", "00:11:22:33:44:04", 2, 2437, 54000, 20, 0)
    c.SetProperty(ff, AP, "Ssid", dbus.ByteArray(b"\xff" * 32, variant_level=1))
    c.AddWiFiConnection(dev, "homeconn", "Home", "")
    settings = nm.object("/org/freedesktop/NetworkManager/Settings", NM + ".Settings")
    settings.AddConnection({"connection": {"id": "Far away", "type": "802-11-wireless",
                                           "uuid": "9d5cfc3c-1111-4c52-a5f6-2b8c3e4b0a01"},
                            "802-11-wireless": {"ssid": dbus.ByteArray(b"Faraway")}})
    return nm, dev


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
