/*
 * Gives out a new WifiServices whose wlan factory builds a separate NetworkManagerWlan on every
 * call, from its own copy of root.
 */
#include "wifi/linux/services.hpp"

#include "wifi/commands.hpp"
#include "wifi/linux/networkmanager.hpp"

namespace orvel::wifi {

std::shared_ptr<WifiServices> linux_wifi_services(std::filesystem::path root) {
    auto services = std::make_shared<WifiServices>();
    services->wlan = [root = std::move(root)] { return std::make_unique<NetworkManagerWlan>(root); };
    return services;
}

}  // namespace orvel::wifi
