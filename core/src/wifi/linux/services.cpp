#include "wifi/linux/services.hpp"

#include "wifi/commands.hpp"
#include "wifi/linux/networkmanager.hpp"

namespace orvel::wifi {

void register_linux_services(shell::App& app) {
    auto services = std::make_shared<WifiServices>();
    services->wlan = [] { return std::make_unique<NetworkManagerWlan>(); };
    app.manage(std::move(services));
}

}  // namespace orvel::wifi
