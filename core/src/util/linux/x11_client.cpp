/*
 * Finds which local process owns an X11 window, with small property helpers beside it.
 * window_pid() drives the path: it asks the X-Resource extension first, and only when that gives
 * no pid does it read the wm_pid_atom property and WM_CLIENT_MACHINE and let client_pid() decide
 * whether the number can be believed here. The choosing functions (client_pid, names_host,
 * local_client_pid) work on plain values or a finished reply and never talk to the server. Replies
 * are held in Reply, so each early return frees them.
 */
#include "util/linux/x11_client.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace orvel::x11 {

namespace {

// xcb hands out replies from malloc, so they must go back through free(); delete would be
// undefined behaviour.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// The extension check has to come before the query is sent, because an unsupported request ends
// the connection for all its users.
std::optional<std::uint32_t> resource_pid(xcb_connection_t* c, xcb_window_t window) {
    if (!has_resource_extension(c)) return std::nullopt;
    Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c, query_client_pid(c, window), nullptr));
    if (!reply) return std::nullopt;
    return local_client_pid(*reply);
}

// Works on ASCII only, so the result does not change with the process locale as tolower() would.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool has_resource_extension(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
    return ext && ext->present;
}

std::string_view host_name(std::array<char, 256>& buffer) {
    // An empty name on failure makes names_host() refuse every machine, so a pid from the property
    // is then ignored.
    if (gethostname(buffer.data(), buffer.size()) != 0) return {};
    buffer.back() = '\0';  // a cut name may come without its end
    return {buffer.data(), std::strlen(buffer.data())};
}

bool names_host(std::string_view client_machine, std::string_view host) {
    // A property may carry its text's terminating zero.
    while (!client_machine.empty() && client_machine.back() == '\0') client_machine.remove_suffix(1);
    // An empty host must not equal an empty property, or a window without WM_CLIENT_MACHINE would
    // pass as local.
    if (host.empty() || client_machine.size() != host.size()) return false;
    for (std::size_t i = 0; i < host.size(); ++i)
        if (ascii_lower(client_machine[i]) != ascii_lower(host[i])) return false;
    return true;
}

std::optional<std::uint32_t> client_pid(std::optional<std::uint32_t> resource_pid,
                                        std::optional<std::uint32_t> net_wm_pid, std::string_view client_machine,
                                        std::string_view host) {
    // A pid of 0 counts as no answer and lets the next source speak.
    if (resource_pid && *resource_pid != 0) return resource_pid;
    if (net_wm_pid && *net_wm_pid != 0 && names_host(client_machine, host)) return net_wm_pid;
    return std::nullopt;
}

std::optional<std::uint32_t> local_client_pid(const xcb_res_query_client_ids_reply_t& reply) {
    for (auto it = xcb_res_query_client_ids_ids_iterator(&reply); it.rem; xcb_res_client_id_value_next(&it)) {
        // The length is in bytes; an entry under 4 holds no whole pid and must not be read.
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

// Creates the atom if the server lacks it (only_if_exists is 0). XCB_ATOM_NONE therefore means
// that the request failed, and the property readers take it as "nothing to read".
xcb_atom_t intern_atom(xcb_connection_t* c, std::string_view name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::optional<std::uint32_t> cardinal_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                               xcb_atom_t type) {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr));
    // On a type mismatch the server still replies, with the actual type and no value, so a reply
    // alone proves nothing.
    if (!reply || reply->type != type || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return std::nullopt;
    }
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

std::uint32_t window_pid(xcb_connection_t* c, xcb_window_t window, xcb_atom_t wm_pid_atom) {
    if (window == XCB_WINDOW_NONE) return 0;
    if (const auto pid = resource_pid(c, window)) return *pid;
    if (wm_pid_atom == XCB_ATOM_NONE) return 0;
    // Sent before cardinal_property() waits for its own reply, so both requests share one round
    // trip. The length counts 4-byte units: 64 allows 256 bytes.
    auto machine_cookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 0, 64);
    const auto net_wm_pid = cardinal_property(c, window, wm_pid_atom, XCB_ATOM_CARDINAL);
    Reply<xcb_get_property_reply_t> machine(xcb_get_property_reply(c, machine_cookie, nullptr));
    std::string_view client_machine;
    if (machine && machine->format == 8)
        client_machine = {static_cast<const char*>(xcb_get_property_value(machine.get())),
                          static_cast<std::size_t>(xcb_get_property_value_length(machine.get()))};
    std::array<char, 256> host;
    return client_pid(std::nullopt, net_wm_pid, client_machine, host_name(host)).value_or(0);
}

}  // namespace orvel::x11
