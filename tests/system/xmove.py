"""Moves and resizes a window the way a user drags it, for the tests of what the frame tool counts;
run on a test display.

    python3 xmove.py WID RATE SECONDS [move|resize|both]

Asks for RATE configures a second (0: each as soon as the server has taken the one before) for
SECONDS: new positions, new sizes, or each in turn. A window manager turns each request into a
move or resize of its frame and of the window. Prints "configured N" at the end.
"""

import sys
import time

from Xlib import display
from Xlib.support import unix_connect

# As in xwindows.py: only the namespace's own abstract socket.
_connect = unix_connect._get_unix_socket
unix_connect._get_unix_socket = lambda address: _connect(address if address.startswith("\0") else "\0" + address)


def main():
    wid, rate, seconds = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
    what = sys.argv[4] if len(sys.argv) > 4 else "both"
    d = display.Display()
    win = d.create_resource_object("window", wid)
    geometry = win.get_geometry()
    width, height = geometry.width, geometry.height
    n, due = 0, time.monotonic()
    end = due + seconds
    while time.monotonic() < end:
        move = what == "move" or (what == "both" and n % 2 == 0)
        step = n % 8
        if move:
            win.configure(x=120 + step * 17, y=90 + step * 11)
        else:
            win.configure(width=width + step * 9, height=height + step * 7)
        d.sync()
        n += 1
        if rate:
            due += 1 / rate
            time.sleep(max(0.0, due - time.monotonic()))
    print("configured", n, flush=True)


if __name__ == "__main__":
    main()
