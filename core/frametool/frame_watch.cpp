#include "frame_watch.hpp"

#include <time.h>
#include <xcb/damage.h>
#include <xcb/present.h>
#include <xcb/res.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "app_name.hpp"
#include "util/linux/x11_client.hpp"

namespace orvel::frametool {

namespace {

constexpr std::uint8_t kBadAccess = 10;

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

void append_row(std::string& out, std::string_view application, std::uint32_t pid, std::uint32_t window,
                double seconds, double ms_between) {
    char buf[96];
    const int n = std::snprintf(buf, sizeof buf, ",%" PRIu32 ",0x%016" PRIX32 ",%.6f,%.3f\n", pid, window, seconds,
                                ms_between);
    out.append(application);
    out.append(buf, static_cast<std::size_t>(n));
}

std::string application_name(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string comm;
    std::getline(in, comm);
    return application_column(comm);
}

std::uint64_t monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1'000'000 + std::uint64_t(ts.tv_nsec) / 1000;
}

FrameWatch::FrameWatch(xcb_connection_t* c, std::uint32_t pid, std::uint64_t start_us)
    : c_(c), pid_(pid), start_us_(start_us), application_(application_name(pid)) {
    ready_.reserve(256);
    rearmed_.reserve(16);
}

WatchError FrameWatch::start() {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    id_mask_ = setup->resource_id_mask;
    if (const auto* present = xcb_get_extension_data(c_, &xcb_present_id); present && present->present) {
        present_opcode_ = present->major_opcode;
    }
    if (const auto* damage = xcb_get_extension_data(c_, &xcb_damage_id); damage && damage->present) {
        // The server takes no other Damage request before the version is agreed.
        std::unique_ptr<xcb_damage_query_version_reply_t, FreeReply> version(
            xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        if (version) damage_event_ = damage->first_event;
    }
    if (present_opcode_ == 0 && damage_event_ == 0) return WatchError::NoExtension;
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c_, &xcb_res_id);
    has_res_ = res && res->present;
    wm_pid_ = x11::intern_atom(c_, "_NET_WM_PID");

    // New top-level windows appear as children of the root first (a window manager reparents
    // them later); new windows inside the process's own ones are seen on those.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    std::unique_ptr<xcb_generic_error_t, FreeReply> err(
        xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask)));
    if (err && err->error_code == kBadAccess) return WatchError::AccessDenied;
    watch_tree(root_, XCB_NONE);
    // One round trip, so that the server has taken every subscription before this returns.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return xcb_connection_has_error(c_) ? WatchError::Connection : WatchError::None;
}

// A window belongs to the process when the client that made it is the process's. With the
// X-Resource extension every client's resource base is asked once; without it only windows that
// carry the process id as _NET_WM_PID count.
bool FrameWatch::owned(xcb_window_t window) {
    if (window == root_) return false;
    if (!has_res_) return x11::window_pid(c_, window, wm_pid_) == pid_;
    const std::uint32_t base = window & ~id_mask_;
    auto it = client_is_target_.find(base);
    if (it == client_is_target_.end()) {
        it = client_is_target_.emplace(base, x11::window_pid(c_, window, wm_pid_) == pid_).first;
    }
    return it->second;
}

void FrameWatch::watch_tree(xcb_window_t window, xcb_window_t parent) {
    if (owned(window)) watch(window, parent);
    std::unique_ptr<xcb_query_tree_reply_t, FreeReply> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const std::vector<xcb_window_t> list(children, children + xcb_query_tree_children_length(tree.get()));
    for (xcb_window_t child : list) watch_tree(child, window);
}

void FrameWatch::watch(xcb_window_t window, xcb_window_t parent) {
    above_.erase(window);
    if (!parent_.emplace(window, parent).second) return;
    follow_above(parent);
    if (present_opcode_) {
        xcb_present_select_input(c_, xcb_generate_id(c_), window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    }
    if (damage_event_) {
        // Updates are told apart by the report level NonEmpty: the server reports a window's
        // damage once when it stops being empty and then stays silent until we subtract it, which
        // we do at each report. One update is thus everything the window drew from one subtract
        // to the next: a frame put in one request (the finished picture that software OpenGL and
        // Vulkan put with PutImage) is one update, and so is a frame of many requests that the
        // server runs before our subtract, while drawing spread over a longer time counts as
        // several. (An input-only window cannot be damaged; its error is ignored.) The first
        // report, of all that is visible when the object is made, is no drawing.
        const std::uint32_t damage = xcb_generate_id(c_);
        const auto created = xcb_damage_create(c_, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        updates_.server_damages(window, monotonic_us(), static_cast<std::uint16_t>(created.sequence));
        damage_.emplace(window, damage);
    }
    // Its configures and exposures tell the server's own drawing from the program's.
    const std::uint32_t mask =
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE;
    xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
}

// The server frees a destroyed window's damage object itself.
void FrameWatch::forget(xcb_window_t window) {
    parent_.erase(window);
    last_ust_.erase(window);
    damage_.erase(window);
    updates_.forget(window);
}

// The windows above a watched one up to the root: the frame that a window manager put it in,
// and any other window it lies in. When they, or the windows inside them, move or change size,
// the server repaints the window. Each is asked for its parent once, and tells of its children's
// configures from then on.
void FrameWatch::follow_above(xcb_window_t window) {
    for (int depth = 0; depth < kMaxDepth && window != root_ && window != XCB_NONE; ++depth) {
        if (parent_.contains(window) || above_.contains(window)) return;
        std::unique_ptr<xcb_query_tree_reply_t, FreeReply> tree(
            xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
        if (!tree) return;
        above_.emplace(window, tree->parent);
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
        window = tree->parent;
    }
}

// Whether watched `window` is `ancestor` or lies inside it.
bool FrameWatch::inside(xcb_window_t window, xcb_window_t ancestor) const {
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        if (window == ancestor) return true;
        if (const auto it = parent_.find(window); it != parent_.end()) {
            window = it->second;
        } else if (const auto up = above_.find(window); up != above_.end()) {
            window = up->second;
        } else {
            return false;
        }
    }
    return false;
}

double FrameWatch::seconds_since_start(std::uint64_t us) const {
    return us > start_us_ ? static_cast<double>(us - start_us_) / 1e6 : 0.0;
}

void FrameWatch::on_present(const xcb_generic_event_t* e, std::string& out) {
    const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(e);
    if (present_opcode_ == 0 || ge->extension != present_opcode_ || ge->event_type != XCB_PRESENT_COMPLETE_NOTIFY) {
        return;
    }
    const auto* done = reinterpret_cast<const xcb_present_complete_notify_event_t*>(e);
    // A skipped present never reached the screen; a notify-MSC completion is no frame at all.
    if (done->kind != XCB_PRESENT_COMPLETE_KIND_PIXMAP || done->mode == XCB_PRESENT_COMPLETE_MODE_SKIP) return;
    if (!parent_.contains(done->window)) return;
    updates_.presented(done->window, monotonic_us());
    presented_ = true;
    const std::uint64_t ust = done->ust;
    auto [it, first] = last_ust_.try_emplace(done->window, ust);
    const double ms = first || ust < it->second ? 0.0 : static_cast<double>(ust - it->second) / 1000.0;
    it->second = ust;
    append_row(out, application_, pid_, done->window, seconds_since_start(ust), ms);
}

void FrameWatch::on_damage(const xcb_generic_event_t* e) {
    const auto* report = reinterpret_cast<const xcb_damage_notify_event_t*>(e);
    const auto it = damage_.find(report->drawable);
    if (it == damage_.end() || it->second != report->damage) return;  // one that was already let go
    if (updates_.damaged(report->drawable, monotonic_us(), report->sequence)) {
        xcb_damage_subtract(c_, report->damage, XCB_NONE, XCB_NONE);
        answered_damage_ = true;
    }
}

// The server tells of a configure, a map or an unmap before it carries it out, and then, in the
// same request, copies the windows that moved and paints what was uncovered: damage that no
// program drew, of any window inside the one told (the window that changed, or its parent when
// a child changed: a window manager rearranges the parts of a frame before it resizes the
// frame). Each event carries the sequence number of the last of our requests that the server had
// taken, so a report with the notify's number was made before any later request of ours; we
// send one at once, which sets the program's next drawing apart.
void FrameWatch::on_rearranged(xcb_window_t parent, std::uint16_t sequence) {
    // The root's children tell of themselves: the frames around our windows are followed.
    if (parent == root_ || (!parent_.contains(parent) && !above_.contains(parent))) return;
    const std::uint64_t now = monotonic_us();
    for (const auto& [watched, above] : parent_) {
        if (inside(watched, parent)) {
            updates_.server_damages(watched, now, sequence);
            marked_ = true;
        }
    }
}

void FrameWatch::handle(const xcb_generic_event_t* e, std::string& out) {
    const std::uint8_t type = e->response_type & 0x7f;
    if (type == 0) {
        // Errors of requests on windows that went away in between are expected; a refusal is not.
        const auto* error = reinterpret_cast<const xcb_generic_error_t*>(e);
        if (error->error_code == kBadAccess) error_ = WatchError::AccessDenied;
    } else if (type == XCB_GE_GENERIC) {
        on_present(e, out);
    } else if (damage_event_ && type == damage_event_ + XCB_DAMAGE_NOTIFY) {
        on_damage(e);
    } else if (type == XCB_CONFIGURE_NOTIFY) {
        // A window manager's own copy of the news comes after the fact.
        const auto* configured = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
        if (!(e->response_type & 0x80)) on_rearranged(configured->event, e->sequence);
    } else if (type == XCB_GRAVITY_NOTIFY) {
        on_rearranged(reinterpret_cast<const xcb_gravity_notify_event_t*>(e)->event, e->sequence);
    } else if (type == XCB_MAP_NOTIFY) {
        on_rearranged(reinterpret_cast<const xcb_map_notify_event_t*>(e)->event, e->sequence);
    } else if (type == XCB_UNMAP_NOTIFY) {
        on_rearranged(reinterpret_cast<const xcb_unmap_notify_event_t*>(e)->event, e->sequence);
    } else if (type == XCB_EXPOSE) {
        const auto* exposed = reinterpret_cast<const xcb_expose_event_t*>(e);
        if (parent_.contains(exposed->window)) updates_.exposed(exposed->window, exposed->sequence);
    } else if (type == XCB_CREATE_NOTIFY) {
        const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(e);
        if (owned(created->window)) watch(created->window, created->parent);
    } else if (type == XCB_REPARENT_NOTIFY) {
        // Told to the window itself (once a window manager frames it) and to its parents.
        const auto* moved = reinterpret_cast<const xcb_reparent_notify_event_t*>(e);
        if (moved->event == moved->window) {
            if (const auto it = parent_.find(moved->window); it != parent_.end()) it->second = moved->parent;
            if (const auto it = above_.find(moved->window); it != above_.end()) it->second = moved->parent;
            follow_above(moved->parent);
        }
    } else if (type == XCB_DESTROY_NOTIFY) {
        const xcb_window_t window = reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window;
        forget(window);
        above_.erase(window);
    }
}

// Handles what waits in xcb's queue: what a read brought beyond its first event, and what xcb
// read while it waited for a reply or wrote requests. True when there was something.
bool FrameWatch::take_queued(std::string& out) {
    bool any = false;
    while (xcb_generic_event_t* e = xcb_poll_for_queued_event(c_)) {
        std::unique_ptr<xcb_generic_event_t, FreeReply> event(e);
        handle(e, out);
        any = true;
    }
    return any;
}

// xcb reads the socket while it writes, into its queue, where poll() never sees it: what it
// read is handled before this returns.
void FrameWatch::flush(std::string& out) {
    do {
        if (marked_) xcb_no_operation(c_);
        marked_ = false;
        xcb_flush(c_);
    } while (take_queued(out));
}

bool FrameWatch::take_damage_rows(std::uint64_t now_us, std::string& out, bool all) {
    ready_.clear();
    updates_.take_ready(now_us, ready_, all);
    for (const DamageUpdate& u : ready_) {
        append_row(out, application_, pid_, u.window, seconds_since_start(u.arrived_us), u.ms_between);
    }
    return !ready_.empty();
}

WatchError FrameWatch::drain(std::string& out, bool read) {
    // A read takes a few kilobytes. While presents come, the socket is read until it is empty,
    // as the batch that follows leaves it alone for its length; a burst of frames is then not
    // left behind. Damage reports alone are answered read by read: poll() tells of the rest. A
    // bound keeps the loop from following a stream that never ends.
    constexpr int kMaxReads = 4096;
    answered_damage_ = false;
    error_ = WatchError::None;
    take_queued(out);
    for (int reads = 0; read && reads < kMaxReads; ++reads) {
        presented_ = false;
        // With the queue empty, this reads the socket once.
        std::unique_ptr<xcb_generic_event_t, FreeReply> event(xcb_poll_for_event(c_));
        if (!event) break;
        handle(event.get(), out);
        take_queued(out);
        if (!presented_) break;
    }
    // A Present window that has been quiet for a second reports its next drawing again.
    rearmed_.clear();
    updates_.take_rearmed(monotonic_us(), rearmed_);
    for (const std::uint32_t window : rearmed_) {
        const auto it = damage_.find(window);
        if (it != damage_.end()) xcb_damage_subtract(c_, it->second, XCB_NONE, XCB_NONE);
    }
    flush(out);
    if (error_ != WatchError::None) return error_;
    return xcb_connection_has_error(c_) ? WatchError::Connection : WatchError::None;
}

}  // namespace orvel::frametool
