/*
 * Lists the windows a user would recognise as running programs, and acts on one of them by its
 * key. Each handle passes through a chain of filters, and the survivors become entries with a key
 * made from window, process and creation time. An action keeps no earlier list: it enumerates
 * again and searches for the key, so it reaches only windows that still pass every filter. The
 * same entries are written out as a JSON array.
 */
#include "tasks/window_list.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "util/json_writer.hpp"
#include "util/utf8.hpp"

namespace orvel::tasks {

namespace {

// The desktop's own surfaces, by class name, letter case significant.
constexpr std::array<std::string_view, 5> kShellClasses{
    "Progman", "WorkerW", "Shell_TrayWnd", "Shell_SecondaryTrayWnd", "Windows.UI.Core.CoreWindow"};

// The shell's own processes, by lower-cased file name.
constexpr std::array<std::string_view, 14> kShellExecutables{
    "dwm.exe",          "csrss.exe",          "sihost.exe",
    "lockapp.exe",      "taskmgr.exe",        "logonui.exe",
    "winlogon.exe",     "searchapp.exe",      "searchhost.exe",
    "textinputhost.exe", "shellexperiencehost.exe", "systemsettingsbroker.exe",
    "securityhealthsystray.exe", "startmenuexperiencehost.exe"};

// The first 511 UTF-16 code units of the title; a cut inside a pair leaves U+FFFD.
std::string cut_title(std::string_view title) {
    std::u16string units = to_utf16(title);
    if (units.size() > kTitleUnits) units.resize(kTitleUnits);
    std::string out;
    append_utf8(out, units);
    return out;
}

std::string_view file_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Lower-cases ASCII letters only, whatever the locale, and compares the whole name with its
// extension: "SearchHost.exe" matches, "SearchHost" does not.
bool is_shell_executable(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::ranges::find(kShellExecutables, lower) != kShellExecutables.end();
}

// Cuts at the last dot only, so "my.tool.exe" becomes "my.tool". The result is a view into the
// argument, which must outlive it.
std::string_view without_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

}  // namespace

// Joins the window in hexadecimal with the pid and creation time in decimal: window 0x3a00007, pid
// 4120 and time 98765 give "3a00007-4120-98765". The creation time keeps a key from matching a
// later process that got the same pid and window number. The three limits and two dashes add up to
// 55 characters, within the buffer.
std::string window_key(WindowHandle window, std::uint32_t pid, std::uint64_t creation_time) {
    char buffer[64];
    char* p = std::to_chars(buffer, buffer + 20, window, 16).ptr;
    *p++ = '-';
    p = std::to_chars(p, p + 12, pid).ptr;
    *p++ = '-';
    p = std::to_chars(p, p + 21, creation_time).ptr;
    return std::string(buffer, p);
}

// Appends the window to `list` or skips it; the result is true either way, so a skipped window
// never ends an enumeration. The process is queried last, only for windows that passed the tests
// on the window itself.
bool window_enum_callback(const Enumeration& from, WindowHandle window, std::vector<TaskWindow>& list) {
    auto& ws = from.windows;
    if (!ws.is_visible(window) || ws.is_desktop(window) || ws.has_owner(window) || ws.is_tool_window(window))
        return true;
    const auto pid = ws.owner_process(window);
    if (!pid || *pid < 5 || *pid == from.own_pid) return true;
    if (ws.is_cloaked(window)) return true;
    const std::string raw_title = ws.title(window);
    if (raw_title.empty()) return true;
    const std::string class_name = valid_utf8(ws.class_name(window));
    if (std::ranges::find(kShellClasses, class_name) != kShellClasses.end()) return true;

    const auto facts = from.processes.query(*pid);
    // Path and creation time are required because the app name and the key are built from them;
    // the working set is not checked and goes into the entry as it is.
    if (!facts || !facts->image_path || !facts->creation_time) return true;
    const std::string path = valid_utf8(*facts->image_path);
    const std::string_view name = file_name(path);
    if (is_shell_executable(name)) return true;

    list.push_back(TaskWindow{
        .key = window_key(window, *pid, *facts->creation_time),
        .app = std::string(without_extension(name)),
        .title = cut_title(raw_title),
        .pid = *pid,
        .memory = facts->working_set,
        .minimized = ws.is_iconic(window),
        .hwnd = window,
    });
    return true;
}

std::vector<TaskWindow> window_list_job(const Enumeration& from) {
    std::vector<TaskWindow> list;
    for (const auto window : from.windows.windows()) window_enum_callback(from, window, list);
    return list;
}

// Takes the list by value so that the matching entry can be moved out of it.
std::optional<TaskWindow> find_task_window(std::vector<TaskWindow> list, std::string_view key) {
    for (auto& window : list)
        if (window.key == key) return std::move(window);
    return std::nullopt;
}

Outcome<Nothing> task_window_action(const Enumeration& from, std::string_view key, std::string_view action) {
    // The key is looked up first: any action on a stale key is "no longer available".
    const auto found = find_task_window(window_list_job(from), key);
    if (!found) return Message{std::string(kWindowGone)};
    const WindowHandle window = found->hwnd;
    auto& ws = from.windows;
    // Minimizing returns no result, so this branch reports success once the request is made,
    // unlike close and focus.
    if (action == "minimize") {
        ws.minimize(window);
        return Nothing{};
    }
    if (action == "close") {
        if (ws.close(window)) return Nothing{};
        return Message{std::string(kCloseRefused)};
    }
    if (action == "focus") {
        // An iconic window is restored before it is activated; the answer depends on the
        // activation alone.
        if (ws.is_iconic(window)) ws.restore(window);
        if (ws.activate(window)) return Nothing{};
        return Message{std::string(kFocusRefused)};
    }
    return Message{std::string(kUnknownAction)};
}

// The raw handle is left out of the object; a caller names the window by `key`.
void write_task_window(std::string& out, const TaskWindow& window) {
    json::Writer w(out);
    w.begin_object();
    w.field("key", window.key);
    w.field("app", window.app);
    w.field("title", window.title);
    w.field("pid", window.pid);
    w.field("memory", window.memory);
    w.field("minimized", window.minimized);
    w.end_object();
}

std::string serialize_task_windows(const std::vector<TaskWindow>& list) {
    std::string out = "[";
    for (const auto& window : list) {
        // The text starts as "[", so a length above 1 means an entry is already there and needs a
        // comma; an empty list gives "[]".
        if (out.size() > 1) out.push_back(',');
        write_task_window(out, window);
    }
    out.push_back(']');
    return out;
}

}  // namespace orvel::tasks
