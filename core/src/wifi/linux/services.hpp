// The Wi-Fi service of this platform: NetworkManager on the system bus.
#pragma once

#include <memory>

#include "wifi/commands.hpp"

namespace orvel::wifi {

std::shared_ptr<WifiServices> linux_wifi_services();

}  // namespace orvel::wifi
