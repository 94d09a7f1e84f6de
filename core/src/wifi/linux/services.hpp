// The Wi-Fi service of this platform: NetworkManager on the system bus.
#pragma once

#include "shell/shell.hpp"

namespace orvel::wifi {

void register_linux_services(shell::App& app);

}  // namespace orvel::wifi
