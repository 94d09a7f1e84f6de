#include "fps/linux/x11_foreground.hpp"

#include "util/linux/x11_client.hpp"

namespace orvel {

X11Foreground::~X11Foreground() {
    if (c_) xcb_disconnect(c_);
}

// xcb reports protocol errors with each reply and never ends the process, so a vanished window
// only makes its query come back empty.
bool X11Foreground::connected() {
    if (c_ && !xcb_connection_has_error(c_)) return true;
    if (c_) xcb_disconnect(c_);
    int screen_number = 0;
    c_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c_)) return false;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return false;
    root_ = it.data->root;
    active_window_ = x11::intern_atom(c_, "_NET_ACTIVE_WINDOW");
    wm_pid_ = x11::intern_atom(c_, "_NET_WM_PID");
    return true;
}

std::uint32_t X11Foreground::window_process() {
    if (!connected()) return 0;
    const auto active = x11::cardinal_property(c_, root_, active_window_, XCB_ATOM_WINDOW);
    if (!active || *active == XCB_WINDOW_NONE) return 0;
    return x11::window_pid(c_, *active, wm_pid_);
}

}  // namespace orvel
