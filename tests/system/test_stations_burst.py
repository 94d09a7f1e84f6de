"""A burst of station commands in one process: each job that talks to the display or the system
bus opens a connection of its own, and a display and a bus admit only so many clients. Here both
admit fewer than the burst has jobs, and both are slow to serve (the display held by a server
grab for a while, the mocked services answering one call at a time), so jobs pile up. Every
command must still answer rightly, and the display must keep taking other clients throughout."""

from __future__ import annotations

import json
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import start_display, stop_process
from services import (ORVEL_CALL, SystemBus, bluetooth_setup, call_env, radio_tree,
                      wifi_setup)

XWINDOWS = Path(__file__).with_name("xwindows.py")
TITLE = "Burst notes"
# Grabs the display until its standard input closes (xwindows reaches the namespace's display).
GRAB = f"""import sys; sys.path.insert(0, {str(XWINDOWS.parent)!r}); import xwindows
from Xlib import display
d = display.Display(); d.grab_server(); d.sync(); print("grabbed", flush=True)
sys.stdin.read(); d.ungrab_server(); d.sync()"""


def probe_display(display, stop: threading.Event, failures: list):
    """Runs xdpyinfo over and over until `stop`; keeps the error of each failed run."""
    while not stop.is_set():
        res = subprocess.run(display.netns.cmd(["xdpyinfo"]), env=display._env(), capture_output=True,
                             text=True, timeout=60)
        if res.returncode != 0:
            failures.append(res.stderr.strip())


def answered_rightly(name, answer):
    """The answer of each command of the burst, as the fixtures make it (a rejection, such as the
    bus's "The maximum number of active connections … has been reached", never is)."""
    if not answer["ok"]:
        return False
    value = answer["answer"]
    if name == "task_list":
        return TITLE in [w["title"] for w in value]
    if name == "wifi_list":
        return [n["label"] for n in value[0]["networks"]][:2] == ["Home", "Cafe"]
    if name == "bluetooth_list":
        return [d["name"] for d in value] == ["Phones", "Band"]
    return value == {"name": "phy0", "state": "on"}


def test_a_burst_of_station_commands_leaves_room_on_the_display_and_the_bus(netns, tmp_path):
    if not ORVEL_CALL.exists():
        pytest.skip(f"{ORVEL_CALL} is not built")
    display = start_display(netns, args=["-maxclients", "64"])
    bus = SystemBus(netns, tmp_path / "bus", limits={"max_connections_per_user": 48})
    holder = None
    try:
        wifi_setup(bus)
        bluetooth_setup(bus)
        holder = subprocess.Popen(
            netns.cmd(["/usr/bin/python3", XWINDOWS, json.dumps([{"name": "notes", "title": TITLE}])]),
            env=display._env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert holder.stdout.readline().startswith("ready")
        root = radio_tree(tmp_path / "root", [("rfkill0", 0, "wlan", "phy0", 0, 0)])

        commands = [("task_list", {}), ("wifi_list", {"rescan": False}),
                    ("bluetooth_list", {"discover": False}), ("radio_info", {"kind": "wifi"})] * 75
        commands_file = tmp_path / "burst.txt"
        commands_file.write_text("".join(f"{name} {json.dumps(args)}\n" for name, args in commands))
        grab = subprocess.Popen(netns.cmd(["/usr/bin/python3", "-c", GRAB]), env=display._env(),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert grab.stdout.readline().strip() == "grabbed"
        stop, failures = threading.Event(), []
        prober = threading.Thread(target=probe_display, args=(display, stop, failures))
        prober.start()
        try:
            with open(commands_file, "rb") as given:
                burst = subprocess.Popen(netns.cmd([ORVEL_CALL, "--batch"]), stdin=given,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         env=call_env(bus, root, display.env), text=True)
            time.sleep(3)  # the burst's display jobs wait on the grabbed display meanwhile
            grab.stdin.close()
            grab.wait(60)
            out, err = burst.communicate(timeout=300)
        finally:
            stop.set()
            prober.join(120)
            stop_process(grab)

        answers = [json.loads(line) for line in out.splitlines()]
        assert len(answers) == len(commands), err
        wrong = [(commands[a["line"]][0], a["answer"]) for a in answers if not answered_rightly(commands[a["line"]][0], a)]
        assert wrong == []
        assert failures == [], "the display refused other clients during the burst"
        assert subprocess.run(netns.cmd(["xdpyinfo"]), env=display._env(), capture_output=True).returncode == 0
    finally:
        if holder:
            holder.stdin.close()
            stop_process(holder)
        bus.close()
        display.close()
