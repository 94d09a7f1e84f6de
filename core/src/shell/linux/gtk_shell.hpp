// The GTK 3 + WebKitGTK shell: builds the application from its context and runs its event loop.
#pragma once

#include <memory>
#include <string>

#include "shell/context.hpp"
#include "shell/shell.hpp"

namespace orvel::shell {

// Opens the display (X11 only, so that XWayland gives positions and keep-above). nullptr and an
// error text when that fails.
std::unique_ptr<App> build_app(Context context, CommandHandler on_command, SetupHook setup,
                               std::string* error);

// Runs the GTK main loop on the calling thread: creates the windows of the context, loads their
// page, calls the setup hook, and when the last window is gone hands RunEvent::Exit to
// `on_run_event` and ends the process.
[[noreturn]] void run_app(std::unique_ptr<App> app, RunEventHandler on_run_event);

}  // namespace orvel::shell
