// The Wi-Fi commands: each reads its arguments in order and runs its job in the background-job
// frame, over the Wi-Fi service registered with the application.
#pragma once

#include <functional>
#include <memory>

#include "shell/shell.hpp"
#include "wifi/wlan.hpp"

namespace orvel::wifi {

// Registered with the application (App::manage).
struct WifiServices {
    std::function<std::unique_ptr<Wlan>()> wlan;
};

void wifi_list_command(shell::Call& call);
void wifi_action_command(shell::Call& call);

}  // namespace orvel::wifi
