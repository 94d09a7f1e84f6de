// Watching one process's windows: one CSV row per frame that the server completed with the
// Present extension (copied or flipped, skipped presents left out), and for windows that do not
// present, one row per update that the Damage extension reports (see WindowUpdates).
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "window_updates.hpp"

namespace orvel::frametool {

// The CSV header, and one row: the window id is the swapchain address; the time between this
// frame and the previous one of the same window (0 for its first).
inline constexpr std::string_view kCsvHeader =
    "Application,ProcessID,SwapChainAddress,TimeInSeconds,MsBetweenPresents\n";
void append_row(std::string& out, std::string_view application, std::uint32_t pid, std::uint32_t window,
                double seconds, double ms_between);

// The process name for the Application column (see application_column).
std::string application_name(std::uint32_t pid);

// CLOCK_MONOTONIC in microseconds, the clock of Present's completion times.
std::uint64_t monotonic_us();

enum class WatchError { None, NoExtension, AccessDenied, Connection };

// Every call leaves xcb's output flushed and its queue of events empty, so that poll() on the
// connection's socket sees whatever comes next.
class FrameWatch {
public:
    FrameWatch(xcb_connection_t* c, std::uint32_t pid, std::uint64_t start_us);

    // Finds the process's windows and subscribes to them, to the windows above them and to new
    // top-level windows; the server has taken the subscriptions when it returns. Needs Present or
    // Damage.
    WatchError start();
    // Handles every event that the connection holds (with `read`, all that its socket holds
    // too), appending the rows of Present frames to `out`; damage updates are held (see
    // WindowUpdates). Then subtracts the damage that is due.
    WatchError drain(std::string& out, bool read = true);
    // Appends the rows of the held damage updates that are ready at `now_us` (all with `all`);
    // true when there were any.
    bool take_damage_rows(std::uint64_t now_us, std::string& out, bool all = false);
    // Whether damage updates are held for their rows.
    bool holds_damage() const { return updates_.holds_updates(); }
    // When drain must run next without news from the server, or take_damage_rows have rows.
    std::optional<std::uint64_t> next_due_us() const { return updates_.next_due_us(); }
    // Whether the last drain answered a damage report: the next one must be read at once.
    bool answered_damage() const { return answered_damage_; }

private:
    bool owned(xcb_window_t window);
    void watch_tree(xcb_window_t window, xcb_window_t parent);
    void watch(xcb_window_t window, xcb_window_t parent);
    void forget(xcb_window_t window);
    void follow_above(xcb_window_t window);
    bool inside(xcb_window_t window, xcb_window_t ancestor) const;
    void handle(const xcb_generic_event_t* e, std::string& out);
    void on_present(const xcb_generic_event_t* e, std::string& out);
    void on_damage(const xcb_generic_event_t* e);
    void on_rearranged(xcb_window_t parent, std::uint16_t sequence);
    bool take_queued(std::string& out);
    void flush(std::string& out);
    double seconds_since_start(std::uint64_t us) const;

    xcb_connection_t* c_;
    std::uint32_t pid_;
    std::uint64_t start_us_;
    std::string application_;
    xcb_window_t root_ = 0;
    std::uint8_t present_opcode_ = 0;  // 0 without Present
    std::uint8_t damage_event_ = 0;    // the first Damage event; 0 without Damage
    std::uint32_t id_mask_ = 0;
    xcb_atom_t wm_pid_ = 0;
    bool has_res_ = false;
    std::unordered_map<std::uint32_t, bool> client_is_target_;  // by resource base
    static constexpr int kMaxDepth = 64;  // of the window tree, against a loop of stale parents
    std::unordered_map<xcb_window_t, xcb_window_t> parent_;  // of each watched window
    std::unordered_map<xcb_window_t, xcb_window_t> above_;   // the parent of each window above those
    std::unordered_map<xcb_window_t, std::uint64_t> last_ust_;
    std::unordered_map<xcb_window_t, std::uint32_t> damage_;  // the damage object of each watched window
    WindowUpdates updates_;
    bool answered_damage_ = false;
    bool marked_ = false;     // a configure marked windows since our last request
    bool presented_ = false;  // the last read brought a Present completion
    WatchError error_ = WatchError::None;
    std::vector<DamageUpdate> ready_;     // reused
    std::vector<std::uint32_t> rearmed_;  // reused
};

}  // namespace orvel::frametool
