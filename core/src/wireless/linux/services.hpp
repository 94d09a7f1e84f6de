// The radio and Bluetooth services of this platform: rfkill, which needs no bus, and BlueZ, each
// Bluetooth job in a private D-Bus connection of its own.
#pragma once

#include <filesystem>
#include <memory>

#include "wireless/commands.hpp"

namespace orvel::wireless {

// `root` holds the rfkill switches and device (a fixture tree in tests).
std::shared_ptr<WirelessServices> linux_wireless_services(std::filesystem::path root = "/");

}  // namespace orvel::wireless
