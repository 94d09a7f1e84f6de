/*
 * Lists and controls the top-level windows of an X server over one xcb connection. connect() opens
 * it and interns the atoms that later requests use. windows() then reads everything about the
 * listed windows in two batches and keeps it in facts_, from which the per-window queries answer
 * without asking the server, so they show the state as of the last windows() call. The actions go
 * to the server directly: minimize, restore and activate ask the window manager, close asks the
 * window's own client. activate alone waits for the effect, by watching property changes on the
 * root window.
 */
#include "tasks/linux/x11_windows.hpp"

#include "tasks/linux/x11_text.hpp"
#include "tasks/window_stacking.hpp"
#include "util/linux/x11_client.hpp"
#include "util/utf8.hpp"

#include <poll.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace orvel::tasks {

namespace {

// ICCCM WM_STATE values.
constexpr std::uint32_t kNormalState = 1;
// Also the value that minimize() sends with WM_CHANGE_STATE.
constexpr std::uint32_t kIconicState = 3;
// The _NET_WM_DESKTOP value of a window shown on all desktops; such a window never counts as being
// on another one.
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
// Enough of a title for its first 511 UTF-16 code units, which take at most 1,533 bytes.
constexpr std::uint32_t kTextWords = 1024;
// How long a focus request may take the window manager.
constexpr std::chrono::milliseconds kActivateWait{2000};

// Order matters: the atom of the name at position i is stored at id[i] and looked up through the
// enum below, so a name must be added at the same place in both. The names from
// _NET_WM_WINDOW_TYPE_DOCK to the end all mark tool windows; one appended there becomes a tool
// type too.
constexpr std::array kAtomNames{
    "WM_STATE", "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "UTF8_STRING", "COMPOUND_TEXT",
    "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW", "_NET_CURRENT_DESKTOP", "_NET_WM_DESKTOP",
    "_NET_WM_PID", "_NET_WM_NAME", "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND"};

// Indexes into kAtomNames, not X atoms; Atoms::operator[] translates one into the other.
// FIRST_TOOL_TYPE is 22, the position of _NET_WM_WINDOW_TYPE_DOCK.
enum Atom : std::size_t {
    WM_STATE, WM_PROTOCOLS, WM_DELETE_WINDOW, WM_CHANGE_STATE, UTF8_STRING, COMPOUND_TEXT,
    CLIENT_LIST_STACKING, CLIENT_LIST, ACTIVE_WINDOW, CURRENT_DESKTOP, WM_DESKTOP,
    WM_PID, WM_NAME_UTF8, WM_STATE_LIST, STATE_SKIP_TASKBAR, STATE_HIDDEN,
    STATE_ABOVE, STATE_BELOW, WINDOW_TYPE, TYPE_DESKTOP,
    TYPE_NORMAL, TYPE_DIALOG, FIRST_TOOL_TYPE  // DOCK … DND follow
};

// Owns a reply that xcb allocated with malloc and frees it at the end of the scope. Pass it by
// reference: a copy would free the same pointer a second time.
template <class T>
struct Freed {
    T* p;
    ~Freed() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// A property reply, or nothing (errors are dropped with it).
Freed<xcb_get_property_reply_t> take(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_get_property_reply(c, cookie, &error);
    std::free(error);
    return {reply};
}

// The values of a 32-bit property; a missing reply, an absent property (format 0) or another width
// gives an empty list. The length is in bytes, so 12 bytes make 3 values.
std::vector<std::uint32_t> cardinals(const Freed<xcb_get_property_reply_t>& reply) {
    if (!reply || reply->format != 32) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.p));
    return {data, data + xcb_get_property_value_length(reply.p) / 4};
}

std::optional<std::uint32_t> first_cardinal(const Freed<xcb_get_property_reply_t>& reply) {
    auto values = cardinals(reply);
    if (values.empty()) return std::nullopt;
    return values.front();
}

// The raw bytes of an 8-bit property, with NULs inside kept: WM_CLASS is split at them later.
std::string bytes(const Freed<xcb_get_property_reply_t>& reply) {
    if (!reply || reply->format != 8) return {};
    return {static_cast<const char*>(xcb_get_property_value(reply.p)),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.p))};
}

// A STRING property is ISO 8859-1.
std::string latin1_to_utf8(std::string_view text) {
    std::string out;
    for (unsigned char c : text) append_utf8(out, char32_t{c});
    return out;
}

// WM_NAME in each text type a client may give it; any other type is taken as UTF-8.
std::string name_text(const Freed<xcb_get_property_reply_t>& name, xcb_atom_t compound_text, const char* display) {
    if (!name) return {};
    const std::string value = bytes(name);
    if (name->type == XCB_ATOM_STRING) return latin1_to_utf8(value);
    // If libX11 cannot convert the value, its raw bytes serve as the title instead of none.
    if (name->type == compound_text) return compound_text_to_utf8(value, display).value_or(value);
    return value;
}

std::vector<WindowHandle> windows_of(const Freed<xcb_get_property_reply_t>& reply) {
    const auto ids = cardinals(reply);
    return {ids.begin(), ids.end()};
}

bool contains(const std::vector<std::uint32_t>& values, std::uint32_t v) {
    return std::ranges::find(values, v) != values.end();
}

}  // namespace

struct X11WindowSystem::Atoms {
    std::array<xcb_atom_t, kAtomNames.size()> id{};
    xcb_atom_t operator[](Atom a) const { return id[a]; }
};

// Returns null when the server cannot be reached, the display names a screen it does not have, or
// an atom cannot be interned.
std::unique_ptr<X11WindowSystem> X11WindowSystem::connect(const char* display) {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(display, &screen_number);
    // xcb_connect reports failure through an error state, not a null pointer, and even a failed
    // connection has to be released with xcb_disconnect.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The setup lists screens in order: for ":0.1" the screen number is 1 and one step reaches its
    // root.
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return nullptr;
    }
    // From here the object owns the connection, so the early return below closes it through the
    // destructor.
    std::unique_ptr<X11WindowSystem> ws(new X11WindowSystem(c, it.data->root));
    if (display) ws->display_ = display;
    if (!ws->intern_atoms()) return nullptr;
    std::array<char, 256> host;
    ws->host_ = x11::host_name(host);
    return ws;
}

X11WindowSystem::X11WindowSystem(xcb_connection_t* connection, std::uint32_t root)
    : connection_(connection), root_(root), atoms_(std::make_unique<Atoms>()) {}

X11WindowSystem::~X11WindowSystem() { xcb_disconnect(connection_); }

bool X11WindowSystem::intern_atoms() {
    // Whether the server has X-Resource comes back with the atoms, in the same round trip.
    xcb_prefetch_extension_data(connection_, &xcb_res_id);
    std::array<xcb_intern_atom_cookie_t, kAtomNames.size()> cookies;
    // All requests go out before the first reply is read, so the whole table costs one wait. The 0
    // (only_if_exists off) makes the server create names it does not know yet, so an atom no
    // program has used is no failure.
    for (std::size_t i = 0; i < kAtomNames.size(); ++i)
        cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])),
                                     kAtomNames[i]);
    ++round_trips_;
    bool ok = true;
    // The loop goes on after a failed name so that the remaining replies are collected and freed
    // too.
    for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
        auto* reply = xcb_intern_atom_reply(connection_, cookies[i], nullptr);
        if (reply) atoms_->id[i] = reply->atom;
        else ok = false;
        std::free(reply);
    }
    // Asked after the atom replies, when the answer to the prefetch above has had its round trip.
    has_resource_ = x11::has_resource_extension(connection_);
    return ok;
}

// Takes a new snapshot and returns the windows topmost first. The old facts are dropped at the
// start, so a reference obtained from facts() does not outlive this call.
std::vector<WindowHandle> X11WindowSystem::windows() {
    facts_.clear();
    auto& a = *atoms_;
    auto* c = connection_;
    // The client list and the active window come in the same batch, for window managers that
    // keep no stacking list.
    auto stacking_cookie = xcb_get_property(c, 0, root_, a[CLIENT_LIST_STACKING], XCB_ATOM_WINDOW, 0, 65536);
    // The length argument counts 32-bit words, so up to 65,536 window ids are read; the 1 in the
    // next two requests asks for a single value.
    auto clients_cookie = xcb_get_property(c, 0, root_, a[CLIENT_LIST], XCB_ATOM_WINDOW, 0, 65536);
    auto active_cookie = xcb_get_property(c, 0, root_, a[ACTIVE_WINDOW], XCB_ATOM_WINDOW, 0, 1);
    auto desktop_cookie = xcb_get_property(c, 0, root_, a[CURRENT_DESKTOP], XCB_ATOM_CARDINAL, 0, 1);
    ++round_trips_;
    const auto stacking = windows_of(take(c, stacking_cookie));
    const auto clients = windows_of(take(c, clients_cookie));
    const auto active = first_cardinal(take(c, active_cookie));
    const auto current_desktop = first_cardinal(take(c, desktop_cookie));
    const auto order = topmost_first(stacking, clients, active);

    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t wm_state, net_state, type, transient, desktop, pid, machine, net_name, name,
            wm_class;
        std::optional<xcb_res_query_client_ids_cookie_t> client;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(order.size());
    // Sends up to 12 requests per window without reading a reply. With 50 windows that is one wait
    // for some 600 answers instead of 600 waits.
    for (const WindowHandle handle : order) {
        const auto w = static_cast<xcb_window_t>(handle);
        cookies.push_back({
            xcb_get_window_attributes(c, w),
            xcb_get_property(c, 0, w, a[WM_STATE], a[WM_STATE], 0, 2),
            xcb_get_property(c, 0, w, a[WM_STATE_LIST], XCB_ATOM_ATOM, 0, 64),
            xcb_get_property(c, 0, w, a[WINDOW_TYPE], XCB_ATOM_ATOM, 0, 64),
            xcb_get_property(c, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
            xcb_get_property(c, 0, w, a[WM_DESKTOP], XCB_ATOM_CARDINAL, 0, 1),
            xcb_get_property(c, 0, w, a[WM_PID], XCB_ATOM_CARDINAL, 0, 1),
            xcb_get_property(c, 0, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 0, 64),
            xcb_get_property(c, 0, w, a[WM_NAME_UTF8], a[UTF8_STRING], 0, kTextWords),
            xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kTextWords),
            xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
            has_resource_ ? std::optional(x11::query_client_pid(c, w)) : std::nullopt,
        });
    }
    if (!order.empty()) ++round_trips_;  // every reply of the batch comes back in one stream

    // Reads the replies in the order of the requests. Each cookie is redeemed even when its window
    // has vanished meanwhile; otherwise its reply would stay queued in the connection.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& k = cookies[i];
        Facts f;
        xcb_generic_error_t* error = nullptr;
        // A window destroyed since the list was read gives an error here, and exists keeps its
        // initial value.
        if (auto* attributes = xcb_get_window_attributes_reply(c, k.attributes, &error)) {
            f.exists = true;
            f.mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
            std::free(attributes);
        }
        std::free(error);
        // 0 stands for a missing WM_STATE and is also ICCCM's withdrawn state; is_visible()
        // accepts neither.
        f.wm_state = first_cardinal(take(c, k.wm_state)).value_or(0);
        const auto states = cardinals(take(c, k.net_state));
        f.tool = contains(states, a[STATE_SKIP_TASKBAR]);
        f.hidden = contains(states, a[STATE_HIDDEN]);
        // A client may list several types in order of preference. One tool type among them is
        // enough: a window that gives UTILITY and then NORMAL is a tool window.
        for (const auto type : cardinals(take(c, k.type))) {
            if (type == a[TYPE_DESKTOP]) f.desktop = true;
            for (std::size_t t = FIRST_TOOL_TYPE; t < kAtomNames.size(); ++t)
                if (type == a.id[t]) f.tool = true;
        }
        // Any nonzero id counts as an owner, the root window's included.
        f.owned = first_cardinal(take(c, k.transient)).value_or(0) != 0;
        const auto desktop = first_cardinal(take(c, k.desktop));
        // Set only when both desktops are known and differ: a window on desktop 2 while 0 is
        // current gets 2. A window on the current desktop, on all desktops or without the property
        // keeps it empty, and is_cloaked() reads just that.
        if (desktop && *desktop != kAllDesktops && current_desktop && *desktop != *current_desktop) f.on_desktop = desktop;
        const auto net_pid = first_cardinal(take(c, k.pid));
        const std::string machine = bytes(take(c, k.machine));
        f.title = bytes(take(c, k.net_name));
        auto name = take(c, k.name);
        // The EWMH name wins because its encoding is certain; WM_NAME is the fallback for clients
        // that do not set it or leave it empty.
        if (f.title.empty()) f.title = name_text(name, a[COMPOUND_TEXT], display_name());
        const std::string wm_class = bytes(take(c, k.wm_class));  // "instance\0class\0"
        // For "term\0Term\0" the first NUL is at 4, the rest is "Term\0", and cutting that at its
        // own NUL leaves "Term". A value without any NUL gives no class name.
        if (const auto nul = wm_class.find('\0'); nul != std::string::npos) {
            f.class_name = wm_class.substr(nul + 1);
            if (const auto end = f.class_name.find('\0'); end != std::string::npos) f.class_name.resize(end);
        }
        std::optional<std::uint32_t> resource_pid;
        // Present only if the server has X-Resource, which lets the server itself name the process
        // behind a connection.
        if (k.client) {
            if (auto* ids = xcb_res_query_client_ids_reply(c, *k.client, &error)) {
                resource_pid = x11::local_client_pid(*ids);
                std::free(ids);
            }
            std::free(error);
            error = nullptr;
        }
        // A pid property means something only on the machine that WM_CLIENT_MACHINE names, so the
        // machine and this host's name go along with both pids. A window that is gone gets no pid.
        if (f.exists) f.pid = x11::client_pid(resource_pid, net_pid, machine, host_);
        facts_.emplace(order[i], std::move(f));
    }
    return order;
}

// Looks a window up in the last snapshot. An id that was not in it gets a shared, default-made
// Facts, so callers need no check for an unknown window.
const X11WindowSystem::Facts& X11WindowSystem::facts(WindowHandle window) {
    static const Facts kGone;
    auto it = facts_.find(window);
    return it == facts_.end() ? kGone : it->second;
}

// A window the manager hides because it lives on another desktop still counts: it is then cloaked.
bool X11WindowSystem::is_visible(WindowHandle w) {
    const auto& f = facts(w);
    return f.mapped || f.wm_state == kNormalState || f.wm_state == kIconicState;
}
// These answer from the snapshot too: after minimize(), restore() or a change by the user they
// keep the old values until windows() runs again.
bool X11WindowSystem::is_desktop(WindowHandle w) { return facts(w).desktop; }
bool X11WindowSystem::has_owner(WindowHandle w) { return facts(w).owned; }
bool X11WindowSystem::is_tool_window(WindowHandle w) { return facts(w).tool; }
std::optional<std::uint32_t> X11WindowSystem::owner_process(WindowHandle w) { return facts(w).pid; }
bool X11WindowSystem::is_cloaked(WindowHandle w) { return facts(w).on_desktop.has_value(); }
std::string X11WindowSystem::title(WindowHandle w) { return facts(w).title; }
std::string X11WindowSystem::class_name(WindowHandle w) { return facts(w).class_name; }
bool X11WindowSystem::is_iconic(WindowHandle w) {
    // Either sign is enough: ICCCM's iconic state or EWMH's hidden state, as window managers may
    // set only one of them.
    const auto& f = facts(w);
    return f.wm_state == kIconicState || f.hidden;
}

namespace {

// Builds a message of five 32-bit words; a caller's shorter list is filled with zeros, so
// {kIconicState} becomes 3, 0, 0, 0, 0.
xcb_client_message_event_t client_message(xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    return event;
}

// A request to the window manager, as EWMH and ICCCM ask: a client message to the root window.
void send_to_manager(xcb_connection_t* c, xcb_window_t root, const xcb_client_message_event_t& event) {
    // With this mask the server hands the event to clients that selected either substructure event
    // on the root, as a window manager does.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// Waits until the server has handled every request sent so far. A connection closed right after
// its last request may be dropped by the server before that request is read.
void settle(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

}  // namespace

// Returns once the server has handled the request, not once the window manager has acted on it;
// the manager may also ignore it.
void X11WindowSystem::minimize(WindowHandle w) {
    const auto window = static_cast<xcb_window_t>(w);
    send_to_manager(connection_, root_, client_message(window, (*atoms_)[WM_CHANGE_STATE], {kIconicState}));
    settle(connection_);
    ++round_trips_;
}

void X11WindowSystem::restore(WindowHandle w) {
    // ICCCM: mapping an iconic window asks for its normal state.
    xcb_map_window(connection_, static_cast<xcb_window_t>(w));
    // As in minimize(), this waits for the server only, not for the window to appear.
    settle(connection_);
    ++round_trips_;
}

// Asks the server afresh instead of using the snapshot, because activate() polls it for a change.
// Without the property the result is empty, which equals no window.
std::optional<std::uint32_t> X11WindowSystem::active_window() {
    auto cookie = xcb_get_property(connection_, 0, root_, (*atoms_)[ACTIVE_WINDOW], XCB_ATOM_WINDOW, 0, 1);
    ++round_trips_;
    return first_cardinal(take(connection_, cookie));
}

// Returns true after a property change and false at the deadline or when the connection breaks. It
// does not tell which property changed, so the caller must check its own condition again. The
// events arrive only because activate() selected them on the root.
bool X11WindowSystem::wait_for_root_change(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        bool changed = false;
        // xcb may have queued events while reading a reply, and poll() on the socket cannot see
        // those, so the queue is emptied before waiting. Several queued changes lead to a single
        // new check.
        while (auto* event = xcb_poll_for_event(connection_)) {
            // The top bit marks events sent by another client; masking it off leaves the event's
            // type.
            changed |= (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY;
            std::free(event);
        }
        if (changed) return true;
        // Rounded up: with 0.4 ms left, rounding down would give poll() a timeout of 0 and end the
        // wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The socket of a broken connection can stay readable, so without this check the loop
        // could spin until the deadline.
        if (left.count() <= 0 || xcb_connection_has_error(connection_)) return false;
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        // The result does not matter: after data, a timeout or a signal, the loop looks at the
        // queue and the clock again.
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

// ICCCM's WM_HINTS: flags, then the input field, read when flag 1 (InputHint) is set; a window
// without the hint takes input.
bool X11WindowSystem::takes_no_input(std::uint32_t window) {
    auto cookie = xcb_get_property(connection_, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 2);
    ++round_trips_;
    const auto hints = cardinals(take(connection_, cookie));
    // Flags 1 with input 0 gives true; flags 1 with input 1, flags without bit 1 or a missing
    // property give false.
    return hints.size() == 2 && (hints[0] & 1) != 0 && hints[1] == 0;
}

// The window manager's stacking order from `window` up, with what decides whether a window
// above it hides it. Without a stacking list nothing tells what is on top: false.
bool X11WindowSystem::on_top(std::uint32_t window) {
    auto& a = *atoms_;
    auto* c = connection_;
    auto list_cookie = xcb_get_property(c, 0, root_, a[CLIENT_LIST_STACKING], XCB_ATOM_WINDOW, 0, 65536);
    ++round_trips_;
    auto stacking = cardinals(take(c, list_cookie));
    const auto from = std::ranges::find(stacking, window);
    if (from == stacking.end()) return false;
    // The list runs from bottom to top, and windows below cannot cover this one: of A, B, C, D
    // with C asked for, C and D remain. The window itself always stays, so the batch that follows
    // is never empty.
    stacking.erase(stacking.begin(), from);

    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t net_state, type, transient;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(stacking.size());
    for (const xcb_window_t w : stacking) {
        cookies.push_back({
            xcb_get_window_attributes(c, w),
            xcb_get_property(c, 0, w, a[WM_STATE_LIST], XCB_ATOM_ATOM, 0, 64),
            xcb_get_property(c, 0, w, a[WINDOW_TYPE], XCB_ATOM_ATOM, 0, 64),
            xcb_get_property(c, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
        });
    }
    ++round_trips_;
    std::vector<StackedWindow> stacked;
    stacked.reserve(stacking.size());
    for (std::size_t i = 0; i < stacking.size(); ++i) {
        const auto& k = cookies[i];
        StackedWindow s{.window = stacking[i]};
        if (auto* attributes = xcb_get_window_attributes_reply(c, k.attributes, nullptr)) {
            // Stricter than the mapped test in windows(): a window whose parent frame is unmapped
            // is not viewable and so hides nothing.
            s.shown = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
        }
        const auto states = cardinals(take(c, k.net_state));
        // 1 for above, -1 for below, 0 for the ordinary layer; above wins if a window carries both
        // states.
        s.layer = contains(states, a[STATE_ABOVE]) ? 1 : contains(states, a[STATE_BELOW]) ? -1 : 0;
        // Without a type, a window is an ordinary one (or, with WM_TRANSIENT_FOR, a dialog).
        const auto types = cardinals(take(c, k.type));
        s.normal = types.empty() || contains(types, a[TYPE_NORMAL]) || contains(types, a[TYPE_DIALOG]);
        s.transient_for = first_cardinal(take(c, k.transient)).value_or(0);
        stacked.push_back(s);
    }
    return on_top_of_its_layer(stacked, window);
}

// Returns true once the window is active or, if it takes no input, on top of its layer. It returns
// false when that has not happened within kActivateWait or the connection breaks. A window already
// in front succeeds without waiting for an event.
bool X11WindowSystem::activate(WindowHandle w) {
    const auto window = static_cast<xcb_window_t>(w);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Selected before the request and the first check: a change that falls between a check and the
    // wait then leaves an event behind instead of being missed until the deadline.
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    // A window that takes no input is raised but never made active: on top, it is in front. Where
    // the window manager keeps no stacking list, only the active window is in front.
    const bool no_input = takes_no_input(window);
    // Source 2: a pager acting for the user, which window managers let through.
    send_to_manager(connection_, root_, client_message(window, (*atoms_)[ACTIVE_WINDOW], {2, XCB_CURRENT_TIME, 0}));
    xcb_flush(connection_);
    const auto deadline = std::chrono::steady_clock::now() + kActivateWait;
    // on_top() takes two more round trips, so it runs only for windows without input that are not
    // active.
    while (active_window() != window && !(no_input && on_top(window))) {
        if (!wait_for_root_change(deadline)) return false;
    }
    return true;
}

// True means that the close message reached the server for an existing window, not that the window
// has closed: its program may still ask the user or refuse. A window that does not list
// WM_DELETE_WINDOW gets no message and returns false; its client is not killed.
bool X11WindowSystem::close(WindowHandle w) {
    const auto window = static_cast<xcb_window_t>(w);
    auto& a = *atoms_;
    auto cookie = xcb_get_property(connection_, 0, window, a[WM_PROTOCOLS], XCB_ATOM_ATOM, 0, 64);
    ++round_trips_;
    if (!contains(cardinals(take(connection_, cookie)), a[WM_DELETE_WINDOW])) return false;
    const auto event = client_message(window, a[WM_PROTOCOLS], {a[WM_DELETE_WINDOW], XCB_CURRENT_TIME});
    // An empty event mask sends the message to the client that created the window, whatever events
    // it selected. The checked form is used because the window may vanish after the property was
    // read, and the error then turns into false.
    auto sent = xcb_send_event_checked(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    ++round_trips_;
    auto* error = xcb_request_check(connection_, sent);
    const bool delivered = error == nullptr;
    std::free(error);
    return delivered;
}

}  // namespace orvel::tasks
