#include "util/linux/x11_client.hpp"

#include <cstdlib>
#include <memory>

namespace orvel::x11 {

namespace {

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

bool has_resource_extension(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
    return ext && ext->present;
}

std::optional<std::uint32_t> client_pid(xcb_connection_t* c, xcb_window_t window) {
    if (!has_resource_extension(c)) return std::nullopt;
    Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c, query_client_pid(c, window), nullptr));
    if (!reply) return std::nullopt;
    return local_client_pid(*reply);
}

}  // namespace

std::optional<std::uint32_t> local_client_pid(const xcb_res_query_client_ids_reply_t& reply) {
    for (auto it = xcb_res_query_client_ids_ids_iterator(&reply); it.rem; xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || it.data->length < 4) continue;
        const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
        if (pid != 0) return pid;
    }
    return std::nullopt;
}

xcb_res_query_client_ids_cookie_t query_client_pid(xcb_connection_t* c, xcb_window_t window) {
    const xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return xcb_res_query_client_ids(c, 1, &wanted);
}

xcb_atom_t intern_atom(xcb_connection_t* c, std::string_view name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::optional<std::uint32_t> cardinal_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                               xcb_atom_t type) {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr));
    if (!reply || reply->type != type || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return std::nullopt;
    }
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

std::uint32_t window_pid(xcb_connection_t* c, xcb_window_t window, xcb_atom_t wm_pid_atom) {
    if (window == XCB_WINDOW_NONE) return 0;
    if (const auto pid = client_pid(c, window)) return *pid;
    return cardinal_property(c, window, wm_pid_atom, XCB_ATOM_CARDINAL).value_or(0);
}

}  // namespace orvel::x11
