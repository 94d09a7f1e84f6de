// The Wi-Fi seam on NetworkManager over the system bus. A client is one private bus connection,
// open for one job. Adapters are NetworkManager's Wi-Fi devices; networks its access points,
// grouped by SSID; profiles its saved Wi-Fi connections. Its failures become the seam's codes in
// one table (wlan_code_of).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// What a refused scan request leaves. NetworkManager refuses with NotAllowed whenever it will not
// scan now (a scan under way, too soon after the last one, the device activating, the supplicant
// busy) and still holds the access points it knows; any other refusal is a failure.
enum class ScanRefusal { Failed, ListKept, ScanUnderWay };
ScanRefusal scan_refusal(const GError* error);

// NMDeviceState and the device's NM80211Mode to the native interface states, as a station sees
// them: a device that hosts a hotspot or a mesh is connected to no network.
std::uint32_t interface_state(std::uint32_t nm_state, std::uint32_t nm_mode);

// Whether a saved connection of this `802-11-wireless.mode` joins a network: infrastructure (the
// default) and ad-hoc do; an access point (a hotspot) and a mesh point do not.
bool joins_network(std::string_view mode);

// A saved Wi-Fi connection that joins a network: its name (the profile), the SSID it names, the
// adapter it is bound to (by interface name or by hardware address, either empty when not), and
// its last use.
struct SavedConnection {
    std::string path;
    std::string id;
    std::string ssid;
    std::string interface_name;
    std::string mac_address;      // six bytes
    std::uint64_t timestamp = 0;  // seconds since the epoch; 0 never used
};

// What a saved connection can be bound to on a device.
struct DeviceBinding {
    std::string interface_name;
    std::string hw_address;  // six bytes, or empty when the device gives none
};

// The six bytes of a hardware address written as "11:22:33:44:55:66" (either case), or empty.
std::string hw_address_bytes(std::string_view text);

bool applies(const SavedConnection& connection, const DeviceBinding& device);

// The connection that Connect activates for a profile name. Names need not be unique, and the
// profile list cuts them to the length of a profile name: among the connections that apply to the
// device and carry that name, one for an SSID the device sees, the most recently used first, then
// the service's order. None when no connection carries the name.
const SavedConnection* choose_connection(const std::vector<SavedConnection>& saved, std::string_view profile,
                                         const DeviceBinding& device, const std::vector<std::string>& visible_ssids);

// The adapter's GUID, derived from what names the device for good: its permanent hardware
// address, else its interface name.
Guid device_guid(std::string_view identity);

}  // namespace orvel::wifi
