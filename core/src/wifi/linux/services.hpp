// The Wi-Fi service of this platform: NetworkManager on the system bus.
#pragma once

#include <filesystem>
#include <memory>

#include "wifi/commands.hpp"

namespace orvel::wifi {

// `root` holds the udev database the adapters' names come from (a fixture tree in tests).
std::shared_ptr<WifiServices> linux_wifi_services(std::filesystem::path root = "/");

}  // namespace orvel::wifi
