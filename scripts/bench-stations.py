#!/usr/bin/env python3
"""Benchmark of the Wi-Fi and Bluetooth listings (not a test): wifi_list without a rescan over 50
networks and bluetooth_list without discovery over 30 devices, through the real backends against
python-dbusmock's NetworkManager and BlueZ on a private system bus inside a private network
namespace. Prints the time per call and the bus round trips one call makes."""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests/system"))

from conftest import NetNs  # noqa: E402
from services import SystemBus, orvel_call  # noqa: E402


def method_calls(log: Path) -> int:
    """The method calls the mock has answered: dbusmock logs one line each, and also its own
    property reads inside its methods ("Get ...") and its signals ("emit ..."), which are not
    calls from the client (the backends read properties only through GetManagedObjects)."""
    words = (line.split(" ", 2) for line in log.read_text(errors="replace").splitlines())
    return sum(1 for w in words if len(w) > 1 and w[1] not in ("emit", "Get", "GetAll"))


def populate(bus):
    nm = bus.start("networkmanager_orvel")
    dev = nm.control.AddWiFiDevice("wlan0dev", "wlan0", 30)
    for i in range(50):
        nm.control.AddAccessPoint(dev, f"ap{i}", f"Network {i:02}", f"00:11:22:33:{i // 256:02x}:{i % 256:02x}",
                                  2, 2437, 54000, (i * 7) % 100, 0x100 if i % 2 else 0)
    for i in range(0, 10):
        nm.control.AddWiFiConnection(dev, f"conn{i}", f"Network {i:02}", "")
    bz = bus.start("bluez_orvel")
    bz.control.AddAdapter("hci0", "bench")
    for i in range(30):
        address = f"11:22:33:44:55:{i:02X}"
        bz.control.AddDevice("hci0", address, f"Device {i:02}")
        bz.control.PairDevice("hci0", address, 0x240404)
    return nm, bz


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("BUILD", REPO / "build"))
    args = parser.parse_args()
    bench = Path(args.build) / "tests/bench/orvel-stations-bench"
    if not bench.exists():
        sys.exit("build the benchmarks first (make core)")
    netns = NetNs()
    with tempfile.TemporaryDirectory(prefix="orvel-bench-") as folder:
        bus = SystemBus(netns, Path(folder))
        try:
            nm, bz = populate(bus)
            for name, mock, command, arguments in (("wifi_list", nm, "wifi_list", {"rescan": False}),
                                                    ("bluetooth_list", bz, "bluetooth_list", {"discover": False})):
                before = method_calls(mock.log)
                ok, answer = orvel_call(netns, bus, command, arguments)
                calls = method_calls(mock.log) - before
                size = len(answer[0]["networks"]) if name == "wifi_list" and ok and answer else len(answer)
                print(f"{name}: {calls} calls to the service + 1 to the bus (Hello) per call; {size} entries")
            env = {**os.environ, **bus.env}
            subprocess.run(netns.cmd([bench, "--benchmark_min_time=2"]), env=env, check=True)
        finally:
            bus.close()
            netns.close()


if __name__ == "__main__":
    main()
