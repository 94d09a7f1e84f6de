"""A small XSETTINGS manager, as a desktop's settings daemon runs one: it owns the display's
settings selection and publishes integer settings. Run inside the display's namespace:

    xsettings.py Xft/DPI=98304 ...

It prints "ready" once it owns the selection; each line "Name value" on its standard input then
changes one setting (or adds it), and "ok" follows once the change is on the display."""

from __future__ import annotations

import struct
import sys

from Xlib import X, display as xdisplay
from Xlib.protocol import event
from Xlib.support import unix_connect

# As in xwindows.py: only the namespace's own abstract socket.
_connect = unix_connect._get_unix_socket
unix_connect._get_unix_socket = lambda address: _connect(address if address.startswith("\0") else "\0" + address)


def encode(settings: dict[str, tuple[int, int]], serial: int) -> bytes:
    """The _XSETTINGS_SETTINGS property: LSB first, every value an integer."""
    out = struct.pack("<B3xII", 0, serial, len(settings))
    for name, (value, changed) in settings.items():
        raw = name.encode()
        out += struct.pack("<BxH", 0, len(raw)) + raw + b"\0" * (-len(raw) % 4)
        out += struct.pack("<Ii", changed, value)
    return out


def main(argv):
    d = xdisplay.Display()
    screen = d.screen()
    owner = screen.root.create_window(-1, -1, 1, 1, 0, X.CopyFromParent)
    selection = d.intern_atom(f"_XSETTINGS_S{d.get_default_screen()}")
    prop = d.intern_atom("_XSETTINGS_SETTINGS")
    serial = 0
    settings = {}
    for arg in argv:
        name, value = arg.split("=", 1)
        settings[name] = (int(value), serial)

    def publish():
        owner.change_property(prop, prop, 8, encode(settings, serial))
        d.sync()

    publish()
    owner.set_selection_owner(selection, X.CurrentTime)
    manager = event.ClientMessage(window=screen.root, client_type=d.intern_atom("MANAGER"),
                                  data=(32, [X.CurrentTime, selection, owner.id, 0, 0]))
    screen.root.send_event(manager, event_mask=X.StructureNotifyMask)
    d.sync()
    print("ready", flush=True)
    for line in sys.stdin:
        name, value = line.split()
        serial += 1
        settings[name] = (int(value), serial)
        publish()
        print("ok", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
