// Small X11 (xcb) queries shared by the foreground reader, the frame-timing tool and the window list.
#pragma once

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvel::x11 {

xcb_atom_t intern_atom(xcb_connection_t* c, std::string_view name);

// The one 32-bit value of a window property of the given type, if it has one.
std::optional<std::uint32_t> cardinal_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                               xcb_atom_t type);

// The process id in an X-Resource client-ids reply, if it holds one.
std::optional<std::uint32_t> local_client_pid(const xcb_res_query_client_ids_reply_t& reply);

// The X-Resource query for the process of the client that created `window`.
xcb_res_query_client_ids_cookie_t query_client_pid(xcb_connection_t* c, xcb_window_t window);

// The process id of the client that created `window`, from the X-Resource extension's client
// ids; `_NET_WM_PID` (`wm_pid_atom`) where the server does not tell. 0 when neither does.
std::uint32_t window_pid(xcb_connection_t* c, xcb_window_t window, xcb_atom_t wm_pid_atom);

}  // namespace orvel::x11
