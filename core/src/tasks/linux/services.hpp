// The stations' services on Linux: X11 windows, /proc, /sys/class/power_supply and the desktop's
// settings programs.
#pragma once

#include <memory>

#include "tasks/stations.hpp"

namespace orvel::tasks {

std::shared_ptr<TaskServices> linux_task_services();

}  // namespace orvel::tasks
