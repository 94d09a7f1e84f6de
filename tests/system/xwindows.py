"""Small X windows with chosen properties, for the window-list tests; run on a test display.

    python3 xwindows.py SPEC-JSON

SPEC is a list of windows: {"name", "title" (text, or "hex:…" for raw bytes; omitted: no title),
"title_type" (the title goes to WM_NAME with this type, e.g. "COMPOUND_TEXT", instead of
_NET_WM_NAME), "machine" (WM_CLIENT_MACHINE, default this host's name), "type" (an
_NET_WM_WINDOW_TYPE suffix), "transient_for" (another window's name), "desktop", "minimized",
"input" (the WM_HINTS input field, default: no input hint), "delete" (takes part in
WM_DELETE_WINDOW, default true), "skip_taskbar"}.
Prints "ready NAME=ID …" once all are mapped, then "closed NAME" whenever one is asked to close
through its delete protocol (it then destroys that window). Ends when its standard input closes.
"""

import json
import os
import select
import socket
import sys

from Xlib import X, Xatom, display
from Xlib.support import unix_connect

# The test's display lives in its network namespace and is reached through the namespace's own
# abstract socket. A socket file of the same name in /tmp belongs to whichever X server made it
# last, in any namespace, so it is never used.
_connect = unix_connect._get_unix_socket
unix_connect._get_unix_socket = lambda address: _connect(address if address.startswith("\0") else "\0" + address)


def main():
    layout = json.loads(sys.argv[1])
    d = display.Display()
    screen = d.screen()
    atom = lambda name: d.intern_atom(name)
    wm_protocols, wm_delete = atom("WM_PROTOCOLS"), atom("WM_DELETE_WINDOW")
    utf8 = atom("UTF8_STRING")
    windows, names = {}, {}
    for i, w in enumerate(layout):
        win = screen.root.create_window(40 + 30 * i, 40 + 30 * i, 160, 90, 0, screen.root_depth,
                                        X.InputOutput, X.CopyFromParent,
                                        background_pixel=screen.white_pixel,
                                        event_mask=X.StructureNotifyMask | X.PropertyChangeMask)
        title = w.get("title")
        if title is not None:
            raw = bytes.fromhex(title[4:]) if title.startswith("hex:") else title.encode()
            if "title_type" in w:
                win.change_property(Xatom.WM_NAME, atom(w["title_type"]), 8, raw)
            else:
                win.change_property(atom("_NET_WM_NAME"), utf8, 8, raw)
        win.set_wm_class(w["name"], "OrvelTest")
        win.set_wm_client_machine(w.get("machine", socket.gethostname()))
        win.change_property(atom("_NET_WM_PID"), Xatom.CARDINAL, 32, [os.getpid()])
        if w.get("delete", True):
            win.set_wm_protocols([wm_delete])
        if "type" in w:
            win.change_property(atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32,
                                [atom("_NET_WM_WINDOW_TYPE_" + w["type"])])
        if w.get("skip_taskbar"):
            win.change_property(atom("_NET_WM_STATE"), Xatom.ATOM, 32,
                                [atom("_NET_WM_STATE_SKIP_TASKBAR")])
        if "transient_for" in w:
            win.set_wm_transient_for(windows[w["transient_for"]])
        if "desktop" in w:
            win.change_property(atom("_NET_WM_DESKTOP"), Xatom.CARDINAL, 32, [w["desktop"]])
        hints = {}
        if "input" in w:
            hints.update(flags=1, input=int(w["input"]))  # InputHint
        if w.get("minimized"):
            hints.update(flags=hints.get("flags", 0) | 2, initial_state=3)  # StateHint, IconicState
        if hints:
            win.set_wm_hints(**hints)
        win.map()
        windows[w["name"]] = win
        names[win.id] = w["name"]
    d.sync()
    # Ready once the window manager manages every window (lists it as a client) and has shown
    # it, or minimised it; one on another desktop stays hidden.
    client_list, wm_state = atom("_NET_CLIENT_LIST"), atom("WM_STATE")

    def settled(w, win):
        if "desktop" in w:
            return True
        state = win.get_full_property(wm_state, wm_state)
        if w.get("minimized"):
            return bool(state) and state.value[0] == 3
        return win.get_attributes().map_state == X.IsViewable

    screen.root.change_attributes(event_mask=X.PropertyChangeMask)
    while True:
        prop = screen.root.get_full_property(client_list, Xatom.WINDOW)
        managed = set(prop.value) if prop else set()
        if all(windows[w["name"]].id in managed and settled(w, windows[w["name"]]) for w in layout):
            break
        select.select([d.fileno()], [], [], 0.05)
        while d.pending_events():
            d.next_event()
    print("ready " + " ".join(f"{n}={w.id}" for n, w in windows.items()), flush=True)

    while True:
        readable, _, _ = select.select([d.fileno(), sys.stdin], [], [], 1.0)
        if sys.stdin in readable and not sys.stdin.readline():
            return
        while d.pending_events():
            e = d.next_event()
            if (e.type == X.ClientMessage and e.client_type == wm_protocols
                    and e.data[1][0] == wm_delete and e.window.id in names):
                e.window.destroy()
                d.sync()
                print("closed " + names.pop(e.window.id), flush=True)


if __name__ == "__main__":
    main()
