// The Wi-Fi seam on NetworkManager over the system bus. A client is one private bus connection,
// open for one job. Adapters are NetworkManager's Wi-Fi devices; networks its access points,
// grouped by SSID; profiles its saved Wi-Fi connections. Its failures become the seam's codes in
// one table (wlan_code_of).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "wifi/wlan.hpp"

namespace orvel::wifi {

class NetworkManagerWlan final : public Wlan {
public:
    // `root` holds the udev database the adapters' vendor and product names are read from.
    explicit NetworkManagerWlan(std::filesystem::path root = "/");
    std::uint32_t open(std::unique_ptr<WlanClient>& out) override;

private:
    std::filesystem::path root_;
};

// The seam's code for a failed call: the service not on the bus 1062, refused 5, others a fixed
// number each.
std::uint32_t wlan_code_of(const GError* error);

// Whether a refused scan request was refused because the device is already scanning.
bool scan_under_way(const GError* error);

// The adapter's GUID, derived from what names the device for good: its permanent hardware
// address, else its interface name.
Guid device_guid(std::string_view identity);

}  // namespace orvel::wifi
