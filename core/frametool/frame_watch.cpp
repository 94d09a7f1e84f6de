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
    watch_tree(root_);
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

void FrameWatch::watch_tree(xcb_window_t window) {
    if (owned(window)) watch(window);
    std::unique_ptr<xcb_query_tree_reply_t, FreeReply> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const std::vector<xcb_window_t> list(children, children + xcb_query_tree_children_length(tree.get()));
    for (xcb_window_t child : list) watch_tree(child);
}

void FrameWatch::watch(xcb_window_t window) {
    if (!watched_.insert(window).second) return;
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
        // several. (An input-only window cannot be damaged; its error is ignored.)
        const std::uint32_t damage = xcb_generate_id(c_);
        xcb_damage_create(c_, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        damage_.emplace(window, damage);
    }
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
}

// The server frees a destroyed window's damage object itself.
void FrameWatch::forget(xcb_window_t window) {
    watched_.erase(window);
    last_ust_.erase(window);
    damage_.erase(window);
    updates_.forget(window);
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
    if (!watched_.contains(done->window)) return;
    if (updates_.presented(done->window)) {
        // A Present window for good: its damage is only the Present's own.
        if (const auto it = damage_.find(done->window); it != damage_.end()) {
            xcb_damage_destroy(c_, it->second);
            damage_.erase(it);
        }
    }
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
    if (updates_.damaged(report->drawable, monotonic_us())) {
        xcb_damage_subtract(c_, report->damage, XCB_NONE, XCB_NONE);
        answered_damage_ = true;
    }
}

void FrameWatch::take_damage_rows(std::uint64_t now_us, std::string& out, bool all) {
    ready_.clear();
    updates_.take_ready(now_us, ready_, all);
    for (const DamageUpdate& u : ready_) {
        append_row(out, application_, pid_, u.window, seconds_since_start(u.arrived_us), u.ms_between);
    }
}

WatchError FrameWatch::drain(std::string& out) {
    // One read of the socket, then what it brought: what comes later wakes the caller's poll
    // again, and a read that would only find the socket empty is saved per update.
    answered_damage_ = false;
    xcb_generic_event_t* e = xcb_poll_for_event(c_);
    for (; e; e = xcb_poll_for_queued_event(c_)) {
        std::unique_ptr<xcb_generic_event_t, FreeReply> event(e);
        const std::uint8_t type = e->response_type & 0x7f;
        if (type == 0) {
            // Errors of requests on windows that went away in between are expected; a refusal is not.
            if (reinterpret_cast<xcb_generic_error_t*>(e)->error_code == kBadAccess) return WatchError::AccessDenied;
        } else if (type == XCB_GE_GENERIC) {
            on_present(e, out);
        } else if (damage_event_ && type == damage_event_ + XCB_DAMAGE_NOTIFY) {
            on_damage(e);
        } else if (type == XCB_CREATE_NOTIFY) {
            const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(e);
            if (owned(created->window)) watch(created->window);
        } else if (type == XCB_DESTROY_NOTIFY) {
            forget(reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window);
        }
    }
    xcb_flush(c_);
    return xcb_connection_has_error(c_) ? WatchError::Connection : WatchError::None;
}

}  // namespace orvel::frametool
