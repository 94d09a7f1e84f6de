#include "wifi/linux/services.hpp"

#include "wifi/commands.hpp"
#include "wifi/linux/networkmanager.hpp"

namespace orvel::wifi {

std::shared_ptr<WifiServices> linux_wifi_services() {
    auto services = std::make_shared<WifiServices>();
    services->wlan = [] { return std::make_unique<NetworkManagerWlan>(); };
    return services;
}

}  // namespace orvel::wifi
