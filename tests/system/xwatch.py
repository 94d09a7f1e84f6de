"""Reads a window's own pixels, alpha included, in every frame it can, for the tests of what a
translucent window shows; run on a test display.

    python3 xwatch.py AREAS-JSON OUT

AREAS: {"boxes": {name: [left, top, right, bottom], ...},
       "pairs": [[name, name], ...], "points": {name: [x, y], ...}}
Prints "ready", waits for the window titled "Orvel" to be shown, then reads it until its stdin
ends. OUT gets one JSON line {"depth": the window's depth}, then one line per read, in order, as
it is read: {"t": seconds since the window showed, "alpha": {box: the highest alpha in it},
"diff": {"a~b": the largest difference of any channel between the two equally sized boxes},
"points": {point: [r, g, b, a]}}. Colours are as the window holds them (premultiplied by their
alpha).
"""

import json
import select
import sys
import time

from Xlib import X, Xatom, display
from Xlib.support import unix_connect

# As in xwindows.py: only the namespace's own abstract socket.
_connect = unix_connect._get_unix_socket
unix_connect._get_unix_socket = lambda address: _connect(address if address.startswith("\0") else "\0" + address)


def find(d):
    root = d.screen().root
    prop = root.get_full_property(d.intern_atom("_NET_CLIENT_LIST"), Xatom.WINDOW)
    for wid in prop.value if prop else []:
        win = d.create_resource_object("window", wid)
        try:
            if win.get_wm_name() == "Orvel" and win.get_attributes().map_state == X.IsViewable:
                return win
        except Exception:  # gone meanwhile
            continue
    return None


class Frame:
    """BGRA rows of the window's area (left, top)-(right, bottom)."""

    def __init__(self, data, left, top, width):
        self.data, self.left, self.top, self.width = data, left, top, width

    def row(self, x0, x1, y):
        at = ((y - self.top) * self.width + x0 - self.left) * 4
        return self.data[at:at + (x1 - x0) * 4]

    def pixel(self, x, y):
        b, g, r, a = self.row(x, x + 1, y)
        return [r, g, b, a]


def highest_alpha(frame, box):
    left, top, right, bottom = box
    return max(max(frame.row(left, right, y)[3::4]) for y in range(top, bottom))


def largest_difference(frame, one, other):
    (l1, t1, r1, _), (l2, t2, _, _) = one, other
    worst = 0
    for dy in range(one[3] - t1):
        a, b = frame.row(l1, r1, t1 + dy), frame.row(l2, l2 + r1 - l1, t2 + dy)
        if a != b:
            worst = max(worst, max(abs(p - q) for p, q in zip(a, b)))
    return worst


def main():
    areas = json.loads(sys.argv[1])
    boxes, pairs, points = areas.get("boxes", {}), areas.get("pairs", []), areas.get("points", {})
    extents = list(boxes.values()) + [[x, y, x + 1, y + 1] for x, y in points.values()]
    left, top = min(b[0] for b in extents), min(b[1] for b in extents)
    right, bottom = max(b[2] for b in extents), max(b[3] for b in extents)
    d = display.Display()
    print("ready", flush=True)
    win = None
    while win is None:
        win = find(d)
        if win is None:
            time.sleep(0.002)
    shown = time.monotonic()
    with open(sys.argv[2], "w") as out:
        print(json.dumps({"depth": win.get_geometry().depth}), file=out, flush=True)
        while not select.select([sys.stdin], [], [], 0)[0]:
            try:
                data = win.get_image(left, top, right - left, bottom - top, X.ZPixmap, 0xFFFFFFFF).data
            except Exception:  # not yet the size asked for
                continue
            frame = Frame(data, left, top, right - left)
            print(json.dumps({
                "t": round(time.monotonic() - shown, 3),
                "alpha": {name: highest_alpha(frame, box) for name, box in boxes.items()},
                "diff": {f"{a}~{b}": largest_difference(frame, boxes[a], boxes[b]) for a, b in pairs},
                "points": {name: frame.pixel(x, y) for name, (x, y) in points.items()},
            }), file=out, flush=True)


if __name__ == "__main__":
    main()
