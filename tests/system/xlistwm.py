"""A window manager that keeps only the client list, as dwm and other tiling window managers do:
it sets _NET_CLIENT_LIST (in mapping order, oldest first) and _NET_ACTIVE_WINDOW, never
_NET_CLIENT_LIST_STACKING. Run on a test display that has no other window manager.

    python3 xlistwm.py

Maps what asks to be mapped (or keeps it iconic when its hints ask for that) and makes each new
window that takes input the active one. Honours activation requests (raise; the window becomes
active unless its WM_HINTS say it takes no input), iconify requests (WM_CHANGE_STATE) and
configure requests. Prints "ready" once it manages the screen; ends on SIGTERM.
"""

import select

from Xlib import X, Xatom, display
from Xlib.support import unix_connect

# As in xwindows.py: only the namespace's own abstract socket.
_connect = unix_connect._get_unix_socket
unix_connect._get_unix_socket = lambda address: _connect(address if address.startswith("\0") else "\0" + address)

NORMAL, ICONIC = 1, 3


class ListOnlyWm:
    def __init__(self):
        self.d = display.Display()
        self.root = self.d.screen().root
        atom = self.d.intern_atom
        self.wm_state, self.change_state = atom("WM_STATE"), atom("WM_CHANGE_STATE")
        self.client_list, self.active = atom("_NET_CLIENT_LIST"), atom("_NET_ACTIVE_WINDOW")
        self.clients = []  # in mapping order
        self.own_unmaps = {}  # window id -> unmaps of ours still to come
        self.root.change_attributes(event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        check = self.root.create_window(-1, -1, 1, 1, 0, X.CopyFromParent)
        supporting = atom("_NET_SUPPORTING_WM_CHECK")
        for w in (self.root, check):
            w.change_property(supporting, Xatom.WINDOW, 32, [check.id])
        check.change_property(atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, b"list-only")
        self.root.change_property(atom("_NET_SUPPORTED"), Xatom.ATOM, 32, [self.client_list, self.active])
        self.root.delete_property(atom("_NET_CLIENT_LIST_STACKING"))
        self.set_active(None)
        self.publish()

    def publish(self):
        self.root.change_property(self.client_list, Xatom.WINDOW, 32, [w.id for w in self.clients])

    def set_active(self, win):
        self.root.change_property(self.active, Xatom.WINDOW, 32, [win.id if win else X.NONE])

    def takes_input(self, win):
        hints = win.get_wm_hints()
        return not (hints and hints.flags & 1 and not hints.input)

    def set_state(self, win, state):
        win.change_property(self.wm_state, self.wm_state, 32, [state, X.NONE])

    def show(self, win):
        win.map()
        self.set_state(win, NORMAL)
        win.configure(stack_mode=X.Above)
        if self.takes_input(win):
            win.set_input_focus(X.RevertToPointerRoot, X.CurrentTime)
            self.set_active(win)

    def forget(self, wid):
        self.clients = [w for w in self.clients if w.id != wid]
        self.own_unmaps.pop(wid, None)
        self.publish()
        prop = self.root.get_full_property(self.active, Xatom.WINDOW)
        if prop and prop.value and prop.value[0] == wid:
            self.set_active(None)

    def handle(self, e):
        if e.type == X.MapRequest:
            win = e.window
            if all(w.id != win.id for w in self.clients):
                self.clients.append(win)
                self.publish()
            hints = win.get_wm_hints()
            if hints and hints.flags & 2 and hints.initial_state == ICONIC:
                self.set_state(win, ICONIC)
            else:
                self.show(win)
        elif e.type == X.ConfigureRequest:
            values = {name: getattr(e, name) for name, bit in (
                ("x", X.CWX), ("y", X.CWY), ("width", X.CWWidth), ("height", X.CWHeight),
                ("border_width", X.CWBorderWidth)) if e.value_mask & bit}
            e.window.configure(**values)
        elif e.type == X.ClientMessage and e.client_type == self.active:
            if any(w.id == e.window.id for w in self.clients):
                self.show(e.window)
        elif e.type == X.ClientMessage and e.client_type == self.change_state:
            win = e.window
            if e.data[1][0] == ICONIC and any(w.id == win.id for w in self.clients):
                self.own_unmaps[win.id] = self.own_unmaps.get(win.id, 0) + 1
                win.unmap()
                self.set_state(win, ICONIC)
                prop = self.root.get_full_property(self.active, Xatom.WINDOW)
                if prop and prop.value and prop.value[0] == win.id:
                    self.set_active(None)
        elif e.type == X.UnmapNotify:
            if self.own_unmaps.get(e.window.id):
                self.own_unmaps[e.window.id] -= 1
            else:  # withdrawn by its client
                self.forget(e.window.id)
        elif e.type == X.DestroyNotify:
            self.forget(e.window.id)

    def run(self):
        self.d.sync()
        print("ready", flush=True)
        while True:
            select.select([self.d.fileno()], [], [], 1.0)
            while self.d.pending_events():
                try:
                    self.handle(self.d.next_event())
                except Exception:  # a window gone meanwhile
                    pass
            self.d.flush()


if __name__ == "__main__":
    ListOnlyWm().run()
