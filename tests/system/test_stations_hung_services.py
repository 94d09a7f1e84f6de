"""Desktop services that hang: a service that owns its bus name and never answers, and a bus that
takes connections and never says a word. Every job that talks to them must end with its failure
once a call's time-out has passed, and a hung Wi-Fi service must not hold the Bluetooth station's
jobs, however many Wi-Fi jobs wait on it, nor the page's first paint."""

from __future__ import annotations

import json
import select
import socket
import subprocess
import threading
import time

import pytest

from conftest import stop_process, wait_for
from test_station_views import Window
from services import NM, ORVEL_CALL, bus, bluetooth_setup, call_env  # noqa: F401 (bus is a fixture)

TIMED_OUT_WIFI = "Windows Wi-Fi error 1460."
TIMED_OUT_BLUETOOTH = "Windows reported Timeout was reached. Try Windows Settings."

# Owns a name on the bus and then reads no message: every call to it stays unanswered.
HOLD_NAME = """import sys, dbus
connection = dbus.bus.BusConnection(sys.argv[1])
connection.request_name(sys.argv[2])
print("owned", flush=True)
sys.stdin.read()"""


class SilentBus:
    """A unix socket that accepts every connection and never sends a byte."""

    def __init__(self, path):
        self.address = f"unix:path={path}"
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(str(path))
        self.listener.listen(64)
        self.accepted = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                self.accepted.append(self.listener.accept()[0])
            except OSError:
                return  # closed

    def close(self):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        self.thread.join(10)
        for peer in self.accepted:
            peer.close()


def start_batch(netns, commands, env):
    if not ORVEL_CALL.exists():
        pytest.skip(f"{ORVEL_CALL} is not built")
    burst = subprocess.Popen(netns.cmd([ORVEL_CALL, "--batch"]), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, env=env, text=True)
    burst.stdin.write("".join(f"{name} {json.dumps(args)}\n" for name, args in commands))
    burst.stdin.close()
    return burst


def answers_of(burst, count, limit=240.0):
    """The batch's answers in the order they came, as (line, ok, answer); fails when fewer than
    `count` came within `limit` seconds (a generous bound: only a job that never ends reaches it)."""
    deadline = time.monotonic() + limit
    answers = []
    while len(answers) < count:
        ready, _, _ = select.select([burst.stdout], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            pytest.fail(f"{count - len(answers)} of {count} commands never answered")
        line = burst.stdout.readline()
        if not line:
            pytest.fail(f"orvel-call ended with {count - len(answers)} commands unanswered")
        record = json.loads(line)
        answers.append((record["line"], record["ok"], record["answer"]))
    return answers


def test_a_hung_wifi_service_holds_no_bluetooth_job(netns, bus):
    bluetooth_setup(bus)
    holder = subprocess.Popen(netns.cmd(["/usr/bin/python3", "-c", HOLD_NAME, bus.address, NM]),
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    burst = None
    try:
        assert holder.stdout.readline().strip() == "owned"
        # As many Wi-Fi jobs as run at once against one service, each waiting on the hung one.
        commands = [("wifi_list", {"rescan": False})] * 8 + [("bluetooth_list", {"discover": False})]
        burst = start_batch(netns, commands, call_env(bus))
        answers = answers_of(burst, len(commands))
        # The Bluetooth list answers first, while every Wi-Fi job still waits on its call.
        line, ok, devices = answers[0]
        assert commands[line][0] == "bluetooth_list"
        assert ok and [d["name"] for d in devices] == ["Phones", "Band"]
        # Then each Wi-Fi job ends with its call's time-out.
        assert sorted(line for line, _, _ in answers[1:]) == list(range(8))
        assert {(ok, answer) for _, ok, answer in answers[1:]} == {(False, TIMED_OUT_WIFI)}
    finally:
        if burst:
            stop_process(burst)
        holder.stdin.close()
        stop_process(holder)


def test_a_bus_that_never_answers_ends_each_job_with_its_time_out(netns, tmp_path):
    silent = SilentBus(tmp_path / "silent_bus_socket")
    burst = None
    try:
        commands = [("wifi_list", {"rescan": False}), ("bluetooth_list", {"discover": False}),
                    ("wifi_action", {"adapter": "k", "profile": None, "disconnect": True}),
                    ("bluetooth_pair", {"key": "k", "le": False, "pair": False})]
        burst = start_batch(netns, commands, call_env(None, extra={"DBUS_SYSTEM_BUS_ADDRESS": silent.address}))
        answers = {line: (ok, answer) for line, ok, answer in answers_of(burst, len(commands))}
        assert answers == {0: (False, TIMED_OUT_WIFI), 1: (False, TIMED_OUT_BLUETOOTH),
                           2: (False, TIMED_OUT_WIFI), 3: (False, TIMED_OUT_BLUETOOTH)}
        assert len(silent.accepted) == len(commands)  # each job did reach the bus
    finally:
        if burst:
            stop_process(burst)
        silent.close()


def test_the_page_does_not_wait_for_a_hung_network_service(netns, bus, launch, display, tmp_path):
    holder = subprocess.Popen(netns.cmd(["/usr/bin/python3", "-c", HOLD_NAME, bus.address, NM]),
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline().strip() == "owned"
        window = Window(launch(env=bus.env), display, tmp_path)
        # The page draws its first samples while any call to the hung service is still waiting
        # out its 25 s.
        wait_for(lambda: window.live(window.shot("start")), timeout=15, interval=0.5, what="the live page")
    finally:
        holder.stdin.close()
        stop_process(holder)
