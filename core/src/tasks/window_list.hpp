// The window list and the window actions behind the Tasks view: which windows are listed, their
// records and keys, and the three actions on a window named by its key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/job.hpp"
#include "tasks/window_system.hpp"

namespace orvel::tasks {

struct TaskWindow {
    std::string key;
    std::string app;
    std::string title;
    std::uint32_t pid = 0;
    std::optional<std::uint64_t> memory;
    bool minimized = false;
    WindowHandle hwnd = 0;  // kept for the actions, never written
};

inline constexpr std::size_t kTitleUnits = 511;  // UTF-16 code units of a title that are kept

inline constexpr std::string_view kWindowGone = "This window is no longer available.";
inline constexpr std::string_view kUnknownAction = "Unknown window action.";
inline constexpr std::string_view kCloseRefused = "Windows refused the close request.";
inline constexpr std::string_view kFocusRefused = "Select this window in the taskbar to switch.";

// What the enumeration needs besides the window system: the process facts and who we are.
struct Enumeration {
    WindowSystem& windows;
    Processes& processes;
    std::uint32_t own_pid;
};

// "<handle in lower-case hex>-<pid>-<creation time>".
std::string window_key(WindowHandle window, std::uint32_t pid, std::uint64_t creation_time);

// Appends the window's record when it passes every test, in order; always goes on (true).
bool window_enum_callback(const Enumeration& from, WindowHandle window, std::vector<TaskWindow>& list);

// The listed windows in the window system's order.
std::vector<TaskWindow> window_list_job(const Enumeration& from);

// The first window whose key equals `key` byte for byte.
std::optional<TaskWindow> find_task_window(std::vector<TaskWindow> list, std::string_view key);

// Enumerates afresh, finds the window, then acts: "focus", "minimize" or "close".
Outcome<Nothing> task_window_action(const Enumeration& from, std::string_view key, std::string_view action);

// {"key":…,"app":…,"title":…,"pid":…,"memory":…,"minimized":…}
void write_task_window(std::string& out, const TaskWindow& window);
std::string serialize_task_windows(const std::vector<TaskWindow>& list);

}  // namespace orvel::tasks
