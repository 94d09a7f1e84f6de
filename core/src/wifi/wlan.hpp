// The seam of the Wi-Fi service, in the vocabulary of the native Wi-Fi interface whose rules the
// adapter and network lists read: result codes (0 success, 5 access denied, 1062 service not
// running, others as they come), fixed 256-unit names, SSIDs as a length and 32 bytes, flags.
// A client stands for one open handle; destroying it closes the handle.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvel::wifi {

inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kInvalidParameter = 87;
inline constexpr std::uint32_t kServiceNotActive = 1062;
inline constexpr std::uint32_t kNotFound = 1168;
inline constexpr std::uint32_t kTimeout = 1460;
inline constexpr std::uint32_t kInvalidState = 5023;

using WideName = std::array<char16_t, 256>;  // up to its first NUL, or all 256 units

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
};

struct Dot11Ssid {
    std::uint32_t uSSIDLength = 0;  // may claim more than the 32 bytes held
    std::array<std::uint8_t, 32> ucSSID{};
};

inline constexpr std::uint32_t kInterfaceConnected = 1;  // wlan_interface_state_connected

struct WlanInterfaceInfo {
    Guid InterfaceGuid;
    WideName strInterfaceDescription{};
    std::uint32_t isState = 0;
};

inline constexpr std::uint32_t kNetworkConnected = 1;   // WLAN_AVAILABLE_NETWORK_CONNECTED
inline constexpr std::uint32_t kNetworkHasProfile = 2;  // WLAN_AVAILABLE_NETWORK_HAS_PROFILE

struct WlanAvailableNetwork {
    WideName strProfileName{};
    Dot11Ssid dot11Ssid;
    std::int32_t bNetworkConnectable = 0;
    std::uint32_t wlanSignalQuality = 0;  // 0-100, though nothing stops a larger number
    std::int32_t bSecurityEnabled = 0;
    std::uint32_t dwFlags = 0;
};

struct WlanProfileInfo {
    WideName strProfileName{};
};

struct WlanAssociationAttributes {
    Dot11Ssid dot11Ssid;
    std::uint32_t wlanSignalQuality = 0;
    std::uint32_t ulRxRate = 0;  // kbit/s
    std::uint32_t ulTxRate = 0;
};

struct WlanConnectionAttributes {
    std::uint32_t isState = 0;
    WideName strProfileName{};
    WlanAssociationAttributes wlanAssociationAttributes;
};

inline constexpr std::uint32_t kConnectionAttributesSize = 604;  // sizeof the native record

// The answer of the current-connection query: the record and the size the service reported.
struct ConnectionQuery {
    std::uint32_t size = 0;
    std::optional<WlanConnectionAttributes> data;
};

struct WlanConnectionParameters {
    std::uint32_t wlanConnectionMode = 0;  // wlan_connection_mode_profile
    std::u16string strProfile;
    std::uint32_t dot11BssType = 3;  // dot11_BSS_type_any
    std::uint32_t dwFlags = 0;
};

class WlanClient {
public:
    virtual ~WlanClient() = default;
    virtual std::uint32_t enum_interfaces(std::vector<WlanInterfaceInfo>& out) = 0;
    // Returns once the request is accepted; the scan goes on in the service. `scanning` tells
    // whether one now runs: a service may accept a request and keep the list it has instead
    // (too soon after its last scan, the adapter busy connecting), and then there is nothing to
    // wait for.
    virtual std::uint32_t scan(const Guid& interface, bool& scanning) = 0;
    virtual std::uint32_t available_networks(const Guid& interface, std::vector<WlanAvailableNetwork>& out) = 0;
    virtual std::uint32_t profiles(const Guid& interface, std::vector<WlanProfileInfo>& out) = 0;
    virtual std::uint32_t current_connection(const Guid& interface, ConnectionQuery& out) = 0;
    virtual std::uint32_t connect(const Guid& interface, const WlanConnectionParameters& parameters) = 0;
    virtual std::uint32_t disconnect(const Guid& interface) = 0;
};

class Wlan {
public:
    virtual ~Wlan() = default;
    // Opens a client handle; on a non-zero code `out` stays empty.
    virtual std::uint32_t open(std::unique_ptr<WlanClient>& out) = 0;
};

}  // namespace orvel::wifi
