// The window and power commands of the stations, and the services they work with. The services
// are registered with the application at start (App::manage), the Linux ones by
// linux/services.hpp; a test registers fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "shell/shell.hpp"
#include "tasks/power.hpp"
#include "tasks/window_system.hpp"

namespace orvel::tasks {

struct TaskServices {
    // A connection of its own for each job; nullptr when the window system cannot be reached,
    // which lists no windows.
    std::function<std::unique_ptr<WindowSystem>()> connect_windows;
    std::shared_ptr<Processes> processes;
    std::uint32_t own_pid = 0;  // this program's windows are never listed
    std::shared_ptr<PowerSource> power;
    std::shared_ptr<PanelOpener> panels;
};

// Run as tasks (the dispatcher names them through start_task): one background job each.
void task_list(shell::Call& call);
void task_action(shell::Call& call);

// Run at once on the event-loop thread.
void power_status_command(shell::Call& call);
void open_panel_command(shell::Call& call);

}  // namespace orvel::tasks
