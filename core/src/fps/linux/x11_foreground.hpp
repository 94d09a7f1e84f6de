// The foreground process on X11: the window manager's active window and the process of the
// client that made it. The reader keeps an X connection of its own, opened on first use and
// again after it broke.
#pragma once

#include <xcb/xcb.h>

#include "fps/foreground.hpp"

namespace orvel {

class X11Foreground final : public Foreground {
public:
    X11Foreground() = default;
    ~X11Foreground() override;
    X11Foreground(const X11Foreground&) = delete;
    X11Foreground& operator=(const X11Foreground&) = delete;

    std::uint32_t window_process() override;

private:
    bool connected();

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t active_window_ = 0, wm_pid_ = 0;
};

}  // namespace orvel
