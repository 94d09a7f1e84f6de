// The setup hook: settings folder and file, the one State, the window's place and events, and
// the long-lived threads.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "state/state.hpp"
#include "shell/shell.hpp"
#include "util/named_thread.hpp"

namespace orvel {

inline constexpr std::string_view kSettingsFile = "settings.json";

// The bodies of the long-lived threads. The real ones probe and sample; tests pass their own.
struct ThreadBodies {
    void (*ping)(std::shared_ptr<State> state);
    void (*frames)(std::filesystem::path data_folder, std::shared_ptr<State> state);
    void (*sampler)(std::shared_ptr<shell::Emitter> app, std::shared_ptr<State> state);
};

// How setup starts a named thread: start_named_thread, or a test's recording wrapper of it.
using ThreadStarter = std::optional<std::thread> (*)(const char* name, std::function<void()> body,
                                                      std::string* error);

// Moves the window to the saved position's place, if a monitor holds it. Failures are ignored.
void place_window(shell::Window& window, Position saved);

// setup_app with the given thread bodies, started through `start`; an error text when the hook
// fails.
std::optional<std::string> setup_app_with(shell::App& app, const ThreadBodies& bodies,
                                          ThreadStarter start = start_named_thread);

// The setup hook handed to the shell (the real thread bodies).
std::optional<std::string> setup_app(shell::App& app);

// Builds and runs the application; never returns.
[[noreturn]] void run();

}  // namespace orvel
