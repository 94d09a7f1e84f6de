// The radio and Bluetooth services of this platform: rfkill and BlueZ, each job in a private
// D-Bus connection of its own.
#pragma once

#include "shell/shell.hpp"

namespace orvel::wireless {

void register_linux_services(shell::App& app);

}  // namespace orvel::wireless
