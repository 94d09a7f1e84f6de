// The seam of the window list: the desktop's windows and the facts the listing tests read, one
// call per test, in the order the list applies them, and the three actions. One instance is one
// connection to the window system, used by one job on one thread.
//
// On X11 with EWMH (linux/x11_windows.cpp) the tests mean:
//   windows()          the window manager's client windows, topmost first: its stacking list, or
//                      where it keeps only the client list, the active window, then the newest
//   is_visible         mapped, or minimised (a minimised window is listed)
//   is_desktop         a window of type DESKTOP
//   has_owner          WM_TRANSIENT_FOR names a window
//   is_tool_window     type DOCK, UTILITY, TOOLBAR, MENU, SPLASH, NOTIFICATION (and the other
//                      menu and tooltip types), or the skip-taskbar state
//   owner_process      the client's pid from the X-Resource extension where the server has it,
//                      else _NET_WM_PID when WM_CLIENT_MACHINE names this host; none when
//                      neither is known or the window is gone
//   is_cloaked         on another virtual desktop than the current one
//   title              _NET_WM_NAME (UTF8_STRING), else WM_NAME in STRING (Latin-1),
//                      COMPOUND_TEXT or UTF8_STRING, as UTF-8
//   class_name         the class part of WM_CLASS
//   is_iconic          WM_STATE is Iconic, or the hidden state
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel::tasks {

using WindowHandle = std::uint64_t;

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    virtual std::vector<WindowHandle> windows() = 0;
    virtual bool is_visible(WindowHandle window) = 0;
    virtual bool is_desktop(WindowHandle window) = 0;
    virtual bool has_owner(WindowHandle window) = 0;
    virtual bool is_tool_window(WindowHandle window) = 0;
    virtual std::optional<std::uint32_t> owner_process(WindowHandle window) = 0;
    virtual bool is_cloaked(WindowHandle window) = 0;
    virtual std::string title(WindowHandle window) = 0;  // UTF-8, possibly ill-formed
    virtual std::string class_name(WindowHandle window) = 0;
    virtual bool is_iconic(WindowHandle window) = 0;

    // The actions. Minimising is asked for and not checked.
    virtual void minimize(WindowHandle window) = 0;
    virtual void restore(WindowHandle window) = 0;
    // Asks the window manager to activate the window; true once it did.
    virtual bool activate(WindowHandle window) = 0;
    // Asks the window to close through its delete protocol; false when it does not take part.
    virtual bool close(WindowHandle window) = 0;
};

// What a process tells about itself, read with the rights of this program.
class Processes {
public:
    struct Facts {
        std::optional<std::string> image_path;        // the executable's full path
        std::optional<std::uint64_t> creation_time;   // read only when the path was
        std::optional<std::uint64_t> working_set;     // resident bytes
    };
    virtual ~Processes() = default;
    // Nothing when the process cannot be opened.
    virtual std::optional<Facts> query(std::uint32_t pid) = 0;
};

}  // namespace orvel::tasks
