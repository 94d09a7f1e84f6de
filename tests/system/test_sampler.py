"""The diagnostic program runs the real sampler and latency probe, inside private network
namespaces only: with a veth peer that answers, and with nothing but loopback."""

from __future__ import annotations

import json
import os
import subprocess
import time
from pathlib import Path

import pytest

from conftest import BUILD, PEER_ADDR, NetNs

DUMP = BUILD / "tests/tools/orvel-sample-dump"

pytestmark = pytest.mark.skipif(not DUMP.exists(), reason="the test programs are not built")


def samples(argv, seconds):
    res = subprocess.run(argv, capture_output=True, text=True, timeout=5 * seconds + 30)
    assert res.returncode == 0, res.stderr
    lines = [json.loads(line) for line in res.stdout.splitlines()]
    assert len(lines) == seconds, res.stdout
    return lines


def dump_argv(seconds, endpoint, inspect=0):
    return [str(DUMP), "--seconds", str(seconds), "--endpoint", endpoint, "--inspect", str(inspect)]


def cpu_times():
    with open("/proc/stat") as f:
        fields = [int(x) for x in f.readline().split()[1:9]]
    return sum(fields), fields[3] + fields[4]


def used_memory():
    info = {}
    with open("/proc/meminfo") as f:
        for line in f:
            key, value = line.split(":", 1)
            info[key] = int(value.split()[0]) * 1024
    return info["MemTotal"] - info["MemAvailable"], info["MemTotal"]


def test_replies_through_a_veth_peer(netns):
    """Datagram ICMP sockets (the namespace allows every group): the peer answers each echo."""
    netns.peer()
    got = samples(netns.cmd(dump_argv(4, PEER_ADDR)), 4)
    for s in got:
        assert s["ping"]["endpoint"] == PEER_ADDR
    last = got[-1]["ping"]
    assert_answered(got)
    assert last["average"] is not None
    assert last["sent"] >= 3


def assert_answered(got):
    """The peer answered. On a loaded machine the probe thread can run so late that an echo
    outlives its time-out and counts as lost, so a loss below 100 is what shows the replies."""
    answered = [s["ping"]["ms"] for s in got if s["ping"]["ms"] is not None]
    assert answered and min(answered) >= 0, got
    assert got[-1]["ping"]["loss"] < 100, got


def test_replies_through_the_raw_socket_fallback():
    """Without ICMP datagram sockets for our group the probe falls back to a raw socket."""
    ns = NetNs()
    try:
        ns.run(["sysctl", "-qw", "net.ipv4.ping_group_range=1 0"])
        ns.peer()
        assert_answered(samples(ns.cmd(dump_argv(3, PEER_ADDR)), 3))
    finally:
        ns.close()


@pytest.mark.parametrize("raw", [False, True], ids=["datagram", "raw"])
def test_reply_times_come_from_the_kernel_on_a_starved_probe(raw):
    """With the probe at the lowest priority on a core that a busy loop holds, its thread runs
    late, but the round trip over the veth link (a few microseconds on the wire) still reads 0 or
    1 ms: the send and receive times are the kernel's, not the thread's."""
    ns = NetNs()
    hog = None
    try:
        if raw:
            ns.run(["sysctl", "-qw", "net.ipv4.ping_group_range=1 0"])
        ns.peer()
        core = str(sorted(os.sched_getaffinity(0))[0])
        hog = subprocess.Popen(["taskset", "-c", core, "/usr/bin/python3", "-c", "while True: pass"])
        got = samples(ns.cmd(["taskset", "-c", core, "nice", "-n", "19", *dump_argv(8, PEER_ADDR)]), 8)
    finally:
        if hog:
            hog.kill()
            hog.wait()
        ns.close()
    # The first echoes may come before the kernel has turned its receive stamps on (it does so
    # from a work queue); those are timed here.
    answered = [s["ping"]["ms"] for s in got[3:] if s["ping"]["ms"] is not None]
    assert answered, got
    assert max(answered) <= 1, answered


# A stand-in for the DMI device of a machine whose firmware lists memory modules: udev's database
# entry for it, and in its place in sysfs a real sysfs device directory without a device number
# (libudev accepts only sysfs there, and names the entry by that directory's subsystem).
FAKE_DMI = r"""
set -e
mkdir -p "$WORK/device" "$WORK/udev/data"
mount --bind /sys/devices/system/cpu/cpu0 "$WORK/device"
mount -t tmpfs tmpfs /sys/devices/virtual
mkdir -p /sys/devices/virtual/dmi/id
mount --bind "$WORK/device" /sys/devices/virtual/dmi/id
sed -n 's/^MEMORY_/E:MEMORY_/p' "$PROPERTIES" > "$WORK/udev/data/+cpu:id"
mkdir -p /run/udev
mount --bind "$WORK/udev" /run/udev
ip link set lo up
exec setpriv --reuid nobody --regid nogroup --clear-groups --inh-caps=-all "$@"
"""


def test_memory_modules_for_a_normal_user(tmp_path):
    """As a normal user the raw SMBIOS entries are unreadable; the memory facts come from udev's
    memory-device properties of the DMI device. Private mount and network namespaces."""
    tmp_path.chmod(0o755)
    env = dict(os.environ, WORK=str(tmp_path),
               PROPERTIES=str(Path(__file__).parents[1] / "fixtures/sampler/udev/dmi-id.properties"))
    argv = ["unshare", "-m", "-n", "--propagation", "private", "--", "sh", "-c", FAKE_DMI, "sh",
            *dump_argv(1, PEER_ADDR)]
    res = subprocess.run(argv, capture_output=True, text=True, timeout=30, env=env)
    assert res.returncode == 0, res.stderr
    hw = json.loads(res.stdout.splitlines()[0])["hardware"]
    assert (hw["installed"], hw["memoryType"], hw["speed"], hw["slots"]) == (17179869184, "DDR4", 3200, 2)


def test_no_peer_means_no_answer():
    """Only loopback: the endpoint is unreachable, every probe unanswered."""
    argv = ["unshare", "-n", "--", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
            *dump_argv(3, PEER_ADDR)]
    got = samples(argv, 3)
    last = got[-1]["ping"]
    assert last == {"endpoint": PEER_ADDR, "ms": None, "average": None, "jitter": None,
                    "loss": 100, "sent": last["sent"]}
    assert last["sent"] >= 2


def samples_with_proc_figures(argv, seconds):
    """The samples, each with /proc/stat's times and /proc/meminfo's memory in use read as it
    arrived, which is just after the sampler read its own: so the two agree even while the load
    and the memory of a shared machine change."""
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        got = []
        for line in proc.stdout:
            got.append((json.loads(line), cpu_times(), used_memory()))
        assert proc.wait(5 * seconds + 30) == 0, proc.stderr.read()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stdout.close()
        proc.stderr.close()
    assert len(got) == seconds
    return got


def test_processor_and_memory_agree_with_proc(netns):
    """The samples' processor load matches /proc/stat over the same seconds (with one core kept
    busy), and the memory in use matches /proc/meminfo."""
    burner = subprocess.Popen(["/usr/bin/python3", "-c", "while True: pass"])
    try:
        time.sleep(0.3)
        timed = samples_with_proc_figures(netns.cmd(dump_argv(5, PEER_ADDR, inspect=1)), 5)
    finally:
        burner.kill()
        burner.wait()
    got = [s for s, _, _ in timed]
    # Sample k measured the second since sample k-1: compare the samples after the first with
    # /proc/stat from the first arrival to the last.
    (total0, idle0), (total1, idle1) = timed[0][1], timed[-1][1]
    independent = 100.0 * (1 - (idle1 - idle0) / (total1 - total0))
    sampled = sum(s["cpu"] for s in got[1:]) / (len(got) - 1)
    assert abs(sampled - independent) < 5, (sampled, independent)
    assert sampled >= 100.0 / os.cpu_count() * 0.7  # the busy core shows

    used, total = timed[-1][2]
    last = got[-1]
    assert last["totalBytes"] == total
    assert last["ramBytes"] == last["totalBytes"] - last["availableBytes"]
    assert abs(last["ramBytes"] - used) <= max(0.05 * used, 64 << 20)

    hw = last["hardware"]
    assert list(hw) == ["cpuName", "cores", "threads", "cpuMhz", "cpuTemp", "gpuName", "vram",
                        "vramUsed", "gpuMhz", "gpuTemp", "installed", "memoryType", "speed", "slots"]
    assert hw["threads"] == os.cpu_count()
    assert list(last) == ["cpu", "gpu", "ramBytes", "totalBytes", "availableBytes", "hardware",
                          "wifi", "fps", "ping"]
