// The window system on X11 with EWMH, through XCB so that the facts of every listed window are
// asked for in one batch: a listing costs two round trips whatever the number of windows.
// Each instance is its own connection; X errors come back as replies, never end the process.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "tasks/window_system.hpp"

struct xcb_connection_t;

namespace orvel::tasks {

class X11WindowSystem final : public WindowSystem {
public:
    // Connects to `display` ($DISPLAY when null); nullptr when it cannot.
    static std::unique_ptr<X11WindowSystem> connect(const char* display = nullptr);
    ~X11WindowSystem() override;

    std::vector<WindowHandle> windows() override;
    bool is_visible(WindowHandle window) override;
    bool is_desktop(WindowHandle window) override;
    bool has_owner(WindowHandle window) override;
    bool is_tool_window(WindowHandle window) override;
    std::optional<std::uint32_t> owner_process(WindowHandle window) override;
    bool is_cloaked(WindowHandle window) override;
    std::string title(WindowHandle window) override;
    std::string class_name(WindowHandle window) override;
    bool is_iconic(WindowHandle window) override;

    void minimize(WindowHandle window) override;
    void restore(WindowHandle window) override;
    bool activate(WindowHandle window) override;
    bool close(WindowHandle window) override;

    // Times this connection waited for the server (a batch of requests counts once).
    std::size_t round_trips() const { return round_trips_; }

    // What one batch learnt about a window.
    struct Facts {
        bool exists = false;  // its attributes could be read
        bool mapped = false;
        std::uint32_t wm_state = 0;  // 0 withdrawn or absent, 1 normal, 3 iconic
        bool desktop = false, tool = false, hidden = false, owned = false;
        std::optional<std::uint32_t> on_desktop;
        std::optional<std::uint32_t> pid;
        std::string title, class_name;
    };
    struct Atoms;

private:
    X11WindowSystem(xcb_connection_t* connection, std::uint32_t root);
    bool intern_atoms();
    const Facts& facts(WindowHandle window);
    std::optional<std::uint32_t> active_window();
    bool takes_no_input(std::uint32_t window);
    // Whether the window manager has `window` on top of the shown windows of its layer.
    bool on_top(std::uint32_t window);
    // Waits for a property of the root window to change; false at the deadline.
    bool wait_for_root_change(std::chrono::steady_clock::time_point deadline);

    xcb_connection_t* connection_;
    std::uint32_t root_;
    std::unique_ptr<Atoms> atoms_;
    bool has_resource_ = false;  // the server has the X-Resource extension
    std::string host_;           // this host's name, for WM_CLIENT_MACHINE
    std::optional<std::string> display_;  // as connect() was given it
    const char* display_name() const { return display_ ? display_->c_str() : nullptr; }
    std::unordered_map<WindowHandle, Facts> facts_;
    std::size_t round_trips_ = 0;
};

}  // namespace orvel::tasks
