// Watching one process's windows with the Present extension: one CSV row per frame that the
// server completed (copied or flipped) on a window the process made, skipped presents left out.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace orvel::frametool {

// The CSV header, and one row: the window id is the swapchain address; the time between this
// present and the previous one of the same window (0 for its first).
inline constexpr std::string_view kCsvHeader =
    "Application,ProcessID,SwapChainAddress,TimeInSeconds,MsBetweenPresents\n";
void append_row(std::string& out, std::string_view application, std::uint32_t pid, std::uint32_t window,
                double seconds, double ms_between);

// The process name for the Application column, without commas, quotes or control characters.
std::string application_name(std::uint32_t pid);

enum class WatchError { None, NoPresent, AccessDenied, Connection };

class PresentWatch {
public:
    PresentWatch(xcb_connection_t* c, std::uint32_t pid, std::uint64_t start_us);

    // Finds the process's windows and subscribes to them and to new top-level windows; the
    // server has taken the subscriptions when it returns.
    WatchError start();
    // Handles every queued event, appending rows to `out`.
    WatchError drain(std::string& out);

private:
    bool owned(xcb_window_t window);
    void watch_tree(xcb_window_t window);
    void watch(xcb_window_t window);
    void on_present(const xcb_generic_event_t* e, std::string& out);

    xcb_connection_t* c_;
    std::uint32_t pid_;
    std::uint64_t start_us_;
    std::string application_;
    xcb_window_t root_ = 0;
    std::uint8_t present_opcode_ = 0;
    std::uint32_t id_mask_ = 0;
    xcb_atom_t wm_pid_ = 0;
    bool has_res_ = false;
    std::unordered_map<std::uint32_t, bool> client_is_target_;  // by resource base
    std::unordered_set<xcb_window_t> watched_;
    std::unordered_map<xcb_window_t, std::uint64_t> last_ust_;
};

}  // namespace orvel::frametool
