"""Watches a program's first frames, for the tests of what a window shows before its page paints;
run on a test display.

    python3 xframes.py PID SECONDS POINTS-JSON [ROOT-COLOUR]

Paints the root window in ROOT-COLOUR (e.g. "#ff00ff") when given, prints "ready", then waits for
the window titled "Orvel" of process PID (0: of any process) to be shown and, from then on for SECONDS, reads the
window's pixels at POINTS ([[x, y], ...]) as fast as it can. Prints one JSON line: {"depth": the
window's depth, "frames": [[[r, g, b], ...], ...]}, one entry per read, in order.
"""

import json
import sys
import time

from Xlib import X, Xatom, display
from Xlib.support import unix_connect

# As in xwindows.py: only the namespace's own abstract socket.
_connect = unix_connect._get_unix_socket
unix_connect._get_unix_socket = lambda address: _connect(address if address.startswith("\0") else "\0" + address)


def find(d, pid):
    root = d.screen().root
    net_pid, clients = d.intern_atom("_NET_WM_PID"), d.intern_atom("_NET_CLIENT_LIST")
    prop = root.get_full_property(clients, Xatom.WINDOW)
    for wid in prop.value if prop else []:
        win = d.create_resource_object("window", wid)
        try:
            owner = win.get_full_property(net_pid, Xatom.CARDINAL)
            if owner and pid in (0, owner.value[0]) and win.get_wm_name() == "Orvel" \
                    and win.get_attributes().map_state == X.IsViewable:
                return win
        except Exception:  # gone meanwhile
            continue
    return None


def main():
    pid, seconds, points = int(sys.argv[1]), float(sys.argv[2]), json.loads(sys.argv[3])
    d = display.Display()
    root = d.screen().root
    if len(sys.argv) > 4:
        colour = sys.argv[4]
        pixel = d.screen().default_colormap.alloc_color(
            *(int(colour[i:i + 2], 16) * 257 for i in (1, 3, 5))).pixel
        root.change_attributes(background_pixel=pixel)
        root.clear_area()
        d.sync()
    print("ready", flush=True)
    win = None
    while win is None:
        win = find(d, pid)
        if win is None:
            time.sleep(0.002)
    depth = win.get_geometry().depth
    frames = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            data = win.get_image(0, 0, max(x for x, _ in points) + 1, max(y for _, y in points) + 1,
                                 X.ZPixmap, 0xFFFFFFFF).data
        except Exception:  # not yet the size asked for
            continue
        width = max(x for x, _ in points) + 1
        frames.append([list(data[(y * width + x) * 4:(y * width + x) * 4 + 3][::-1]) for x, y in points])
    print(json.dumps({"depth": depth, "frames": frames}), flush=True)


if __name__ == "__main__":
    main()
