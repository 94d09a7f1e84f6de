// Small X11 (xcb) queries shared by the foreground reader, the frame-timing tool and the window list.
#pragma once

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <array>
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

// Whether the server has the X-Resource extension; asked once per connection (xcb keeps the
// answer). Without it, sending one of its requests would close the connection.
bool has_resource_extension(xcb_connection_t* c);

// This host's name as gethostname gives it, kept in `buffer`; empty when there is none.
std::string_view host_name(std::array<char, 256>& buffer);

// Whether a WM_CLIENT_MACHINE value names `host`: the same name, ASCII letter case aside.
bool names_host(std::string_view client_machine, std::string_view host);

// The process of a window's client. The X-Resource extension knows the pid of local clients
// only, so its answer comes first; `_NET_WM_PID` counts only when WM_CLIENT_MACHINE names this
// host, since another host's pid names some unrelated process here.
std::optional<std::uint32_t> client_pid(std::optional<std::uint32_t> resource_pid,
                                        std::optional<std::uint32_t> net_wm_pid, std::string_view client_machine,
                                        std::string_view host);

// The process id of the client that created `window`, as client_pid() chooses it from the
// X-Resource extension's client ids and `_NET_WM_PID` (`wm_pid_atom`). 0 when neither tells.
std::uint32_t window_pid(xcb_connection_t* c, xcb_window_t window, xcb_atom_t wm_pid_atom);

}  // namespace orvel::x11
