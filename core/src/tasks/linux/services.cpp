/*
 * Fills one TaskServices with the Linux implementations. The window connection is a factory that
 * connects to the X server at each call, while the process, power and panel objects are made once
 * here and shared.
 */
#include "tasks/linux/services.hpp"

#include <unistd.h>

#include "tasks/linux/power_supply.hpp"
#include "tasks/linux/procfs.hpp"
#include "tasks/linux/settings_panels.hpp"
#include "tasks/linux/x11_windows.hpp"

namespace orvel::tasks {

std::shared_ptr<TaskServices> linux_task_services() {
    auto services = std::make_shared<TaskServices>();
    services->connect_windows = []() -> std::unique_ptr<WindowSystem> { return X11WindowSystem::connect(); };
    services->processes = std::make_shared<ProcFs>();
    services->own_pid = static_cast<std::uint32_t>(getpid());
    services->power = std::make_shared<SysfsPower>();
    services->panels = std::make_shared<DesktopPanels>();
    return services;
}

}  // namespace orvel::tasks
