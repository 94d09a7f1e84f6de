// The Wi-Fi commands' jobs: every adapter with its link, the networks it sees and the saved
// profiles it could use; connecting to a saved profile and disconnecting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/job.hpp"
#include "wifi/wlan.hpp"

namespace orvel::wifi {

struct WifiLink {
    std::string label;
    std::string profile;
    std::uint32_t strength = 0;
    std::uint32_t rx = 0;  // whole Mbit/s
    std::uint32_t tx = 0;
    bool operator==(const WifiLink&) const = default;
};

struct WifiNetwork {
    std::string label;
    std::optional<std::string> profile;
    std::optional<std::uint32_t> strength;  // none for a saved-only entry
    bool connected = false;
    std::optional<bool> secure;
    bool connectable = true;
    bool operator==(const WifiNetwork&) const = default;
};

struct WifiAdapter {
    std::string key;
    std::string name;
    bool connected = false;
    std::optional<WifiLink> link;
    std::vector<WifiNetwork> networks;
    std::optional<std::string> notice;
    bool operator==(const WifiAdapter&) const = default;
};

inline constexpr std::string_view kAdapterGone = "Adapter is no longer available.";
inline constexpr std::string_view kConnectionChanged = "The current connection changed. Refresh first.";
inline constexpr std::string_view kSelectProfile = "Select a saved profile.";
inline constexpr std::string_view kProfileGone = "This profile is no longer saved.";

// None for 0, else the text for the code.
std::optional<std::string> wlan_error(std::uint32_t code);

std::string ssid_text(const Dot11Ssid& ssid);
std::string wide_text(const WideName& name);
std::string adapter_key(const Guid& guid);

tasks::Outcome<std::vector<WlanInterfaceInfo>> enum_interfaces(WlanClient& client);
std::optional<WifiLink> current_connection(WlanClient& client, const Guid& interface);
std::vector<std::string> collect_profile_names(const std::vector<WlanProfileInfo>& profiles);
const WlanInterfaceInfo* find_wlan_interface(const std::vector<WlanInterfaceInfo>& interfaces, std::string_view key);

// `pause` waits after the scan requests (2.5 s in the command; tests pass their own).
tasks::Outcome<std::vector<WifiAdapter>> scan_wifi(Wlan& wlan, bool rescan, void (*pause)());
tasks::Outcome<std::vector<WifiAdapter>> wifi_list_job(Wlan& wlan, bool rescan);
tasks::Outcome<tasks::Nothing> wifi_action_job(Wlan& wlan, std::string_view adapter,
                                               const std::optional<std::string>& profile, bool disconnect);

std::string serialize_wifi_link(const WifiLink& link);
std::string serialize_wifi_network(const WifiNetwork& network);
std::string serialize_wifi_adapter(const WifiAdapter& adapter);
std::string serialize_wifi_adapters(const std::vector<WifiAdapter>& adapters);

}  // namespace orvel::wifi
