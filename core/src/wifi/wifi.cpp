/*
 * Turns the raw answers of a WlanClient into adapter lists and JSON, and carries out connect and
 * disconnect requests. Each job opens its own client, lists the interfaces and stops with a
 * message if either step fails; later failures while listing become a notice on the adapter
 * instead, so partial results survive. Adapters are known outside by a hex key made from their
 * GUID, which an action matches against a newly read list. The serializers at the end nest from
 * link and network up to the adapter array.
 */
#include "wifi/wifi.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "util/json_writer.hpp"
#include "util/utf8.hpp"

namespace orvel::wifi {

// An empty result means success, so callers test it directly as "if there is an error". A code
// without a case of its own still gives a text holding its number: 87 ends in "error 87."
std::optional<std::string> wlan_error(std::uint32_t code) {
    switch (code) {
        case kSuccess:
            return std::nullopt;
        case kAccessDenied:
            return "Windows restricted nearby networks. Saved profiles are still listed when available.";
        case kServiceNotActive:
            return "The Windows Wi-Fi service is stopped.";
        default:
            return "Windows Wi-Fi error " + std::to_string(code) + ".";
    }
}

std::string ssid_text(const Dot11Ssid& ssid) {
    // The length comes from the service, so it is capped at the array size to keep the view inside
    // the buffer.
    const auto length = std::min<std::size_t>(ssid.uSSIDLength, ssid.ucSSID.size());
    return valid_utf8(std::string_view(reinterpret_cast<const char*>(ssid.ucSSID.data()), length));
}

std::string wide_text(const WideName& name) {
    // A name that fills the whole array has no terminator; find then returns the end and every
    // unit is used.
    const auto end = std::ranges::find(name, u'\0');
    std::string out;
    append_utf8(out, std::u16string_view(name.data(), static_cast<std::size_t>(end - name.begin())));
    return out;
}

// Always 32 lowercase digits without dashes or braces: 8 + 4 + 4 + 16. Keys are compared as plain
// text, so changing the case or padding here would stop keys already handed out from matching.
std::string adapter_key(const Guid& guid) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string key;
    key.reserve(32);
    const auto put = [&](std::uint64_t value, int digits) {
        // Highest digit first, with leading zeros kept: put(0x1a, 4) shifts by 12, 8, 4 and 0 and
        // appends "001a".
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) key += kDigits[(value >> shift) & 0xF];
    };
    put(guid.data1, 8);
    put(guid.data2, 4);
    put(guid.data3, 4);
    for (const auto byte : guid.data4) put(byte, 2);  // the eight bytes read as one big-endian number
    return key;
}

tasks::Outcome<std::vector<WlanInterfaceInfo>> enum_interfaces(WlanClient& client) {
    std::vector<WlanInterfaceInfo> interfaces;
    if (auto error = wlan_error(client.enum_interfaces(interfaces))) return tasks::Message{std::move(*error)};
    return interfaces;
}

// Empty stands for a failed query as well as an unusable answer; callers cannot tell the two apart
// and treat both as no known link.
std::optional<WifiLink> current_connection(WlanClient& client, const Guid& interface) {
    ConnectionQuery query;
    if (client.current_connection(interface, query) != kSuccess) return std::nullopt;
    // The reported size is checked before any field is read, because a shorter block would not
    // hold the whole structure.
    if (!query.data || query.size < kConnectionAttributesSize) return std::nullopt;
    const auto& association = query.data->wlanAssociationAttributes;
    // Quality is capped at 100, and the rates are divided by 1000 with the remainder dropped, so
    // 866700 becomes 866.
    return WifiLink{ssid_text(association.dot11Ssid), wide_text(query.data->strProfileName),
                    std::min<std::uint32_t>(association.wlanSignalQuality, 100), association.ulRxRate / 1000,
                    association.ulTxRate / 1000};
}

std::vector<std::string> collect_profile_names(const std::vector<WlanProfileInfo>& profiles) {
    std::vector<std::string> names;
    names.reserve(profiles.size());
    for (const auto& profile : profiles) names.push_back(wide_text(profile.strProfileName));
    return names;
}

// The result points into the given vector, so it is valid only while that vector lives unchanged.
// Null means no interface has this key.
const WlanInterfaceInfo* find_wlan_interface(const std::vector<WlanInterfaceInfo>& interfaces, std::string_view key) {
    for (const auto& info : interfaces) {
        if (adapter_key(info.InterfaceGuid) == key) return &info;
    }
    return nullptr;
}

namespace {

// A client handle for the length of one job; closed when it goes.
tasks::Outcome<std::unique_ptr<WlanClient>> open_client(Wlan& wlan) {
    std::unique_ptr<WlanClient> client;
    if (auto error = wlan_error(wlan.open(client))) return tasks::Message{std::move(*error)};
    return client;
}

std::vector<WifiNetwork> visible_networks(const std::vector<WlanAvailableNetwork>& available) {
    std::vector<WifiNetwork> networks;
    for (const auto& entry : available) {
        auto label = ssid_text(entry.dot11Ssid);
        // A network with an empty SSID has no label to show or choose by, so it is left out.
        if (label.empty()) continue;
        std::optional<std::string> profile;
        if (entry.dwFlags & kNetworkHasProfile) {
            // The flag alone is not enough: an entry that claims a profile but gives an empty name
            // stays without one.
            if (auto name = wide_text(entry.strProfileName); !name.empty()) profile = std::move(name);
        }
        networks.push_back(WifiNetwork{
            std::move(label), std::move(profile), std::min<std::uint32_t>(entry.wlanSignalQuality, 100),
            (entry.dwFlags & kNetworkConnected) != 0, entry.bSecurityEnabled != 0, entry.bNetworkConnectable != 0});
    }
    // Connected first, then the stronger; the service's order otherwise.
    std::ranges::stable_sort(networks, [](const WifiNetwork& a, const WifiNetwork& b) {
        // The connected test outranks strength: a connected network at 40 comes before an
        // unconnected one at 90. Strength decides only when both sides agree on being connected.
        if (a.connected != b.connected) return a.connected;
        return a.strength.value_or(0) > b.strength.value_or(0);
    });
    return networks;
}

// Saved profiles that no entry so far names, after the visible ones and in the service's order.
void append_saved_only(std::vector<WifiNetwork>& networks, const std::vector<std::string>& names,
                       const std::optional<WifiLink>& link) {
    for (const auto& name : names) {
        // Entries added by this loop are searched too, so a name that occurs twice in the list is
        // appended once.
        const bool named = std::ranges::any_of(networks, [&](const WifiNetwork& n) { return n.profile == name; });
        if (named) continue;
        // The network in use can be absent from the visible list; its saved entry is then the one
        // marked connected.
        const bool in_use = link && link->profile == name;
        // The profile name doubles as the label, since no SSID is at hand. Strength and security
        // stay empty because they are unknown, which differs from zero or open.
        networks.push_back(WifiNetwork{name, name, std::nullopt, in_use, std::nullopt, true});
    }
}

WifiAdapter build_adapter(WlanClient& client, const WlanInterfaceInfo& info,
                          const std::optional<std::string>& scan_text) {
    WifiAdapter adapter;
    adapter.key = adapter_key(info.InterfaceGuid);
    adapter.name = wide_text(info.strInterfaceDescription);
    adapter.connected = info.isState == kInterfaceConnected;
    // The link can stay empty even on a connected adapter, when the query fails or its answer is
    // too short.
    if (adapter.connected) adapter.link = current_connection(client, info.InterfaceGuid);
    // The notice has room for one text. The scan failure goes in first, a failed network list
    // replaces it, and a failed profile list is noted only if nothing else is. The scan text is
    // shared, so it also reaches adapters whose own scan succeeded.
    adapter.notice = scan_text;

    std::vector<WlanAvailableNetwork> available;
    // A failure here leaves the networks empty but does not end the build, so the saved profiles
    // can still be listed below.
    if (auto error = wlan_error(client.available_networks(info.InterfaceGuid, available))) {
        adapter.notice = std::move(error);
    } else {
        adapter.networks = visible_networks(available);
    }

    std::vector<WlanProfileInfo> profiles;
    if (auto error = wlan_error(client.profiles(info.InterfaceGuid, profiles))) {
        if (!adapter.notice) adapter.notice = std::move(error);
    } else {
        // Must follow the visible networks, since it adds just the profiles that none of them
        // names.
        append_saved_only(adapter.networks, collect_profile_names(profiles), adapter.link);
    }
    return adapter;
}

// Blocks the calling thread for two and a half seconds, giving a started scan time to find
// networks before the lists are read.
void scan_pause() { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); }

}  // namespace

// The wait is passed in as a function, so a caller can run the same steps with another pause or
// none.
tasks::Outcome<std::vector<WifiAdapter>> scan_wifi(Wlan& wlan, bool rescan, void (*pause)()) {
    auto opened = open_client(wlan);
    if (auto* message = std::get_if<tasks::Message>(&opened)) return std::move(*message);
    // Only a reference: the client stays owned by opened, which must outlive every call made
    // through it.
    auto& client = *std::get<0>(opened);

    auto listed = enum_interfaces(client);
    if (auto* message = std::get_if<tasks::Message>(&listed)) return std::move(*message);
    const auto& interfaces = std::get<0>(listed);

    // Every interface is asked; the last failure's text stays. Only a clean round waits, and
    // only for a scan that runs: a request served by the list the service has gives nothing new.
    std::optional<std::string> scan_text;
    if (rescan) {
        // With no interfaces the loop never runs, and starting from true makes the rescan wait all
        // the same.
        bool scanning = interfaces.empty();
        for (const auto& info : interfaces) {
            // Set to true before the call, so a client that leaves the flag untouched counts as
            // having started a scan.
            bool started = true;
            if (auto error = wlan_error(client.scan(info.InterfaceGuid, started)))
                scan_text = std::move(error);
            else
                scanning = scanning || started;
        }
        // One failure cancels the wait for all: with two adapters, one scanning and one refused,
        // the lists are read at once.
        if (!scan_text && scanning) pause();
    }

    std::vector<WifiAdapter> adapters;
    adapters.reserve(interfaces.size());
    // The lists are read after the pause, so that they can include what the scan found.
    for (const auto& info : interfaces) adapters.push_back(build_adapter(client, info, scan_text));
    // Connected adapters move to the front; the stable sort keeps the service's order within both
    // groups.
    std::ranges::stable_sort(adapters,
                             [](const WifiAdapter& a, const WifiAdapter& b) { return a.connected && !b.connected; });
    return adapters;
}

tasks::Outcome<std::vector<WifiAdapter>> wifi_list_job(Wlan& wlan, bool rescan) {
    return scan_wifi(wlan, rescan, scan_pause);
}

namespace {

// With a profile given, the disconnect goes ahead only if the adapter is still on that profile.
// Without one, whatever is connected is dropped.
std::optional<std::string> disconnect_or_refuse(WlanClient& client, const Guid& interface,
                                                const std::optional<std::string>& profile) {
    if (profile) {
        const auto link = current_connection(client, interface);
        // A link that cannot be read is refused like a changed one, so an unconfirmed connection
        // is never dropped by name.
        if (!link || link->profile != *profile) return std::string(kConnectionChanged);
    }
    return wlan_error(client.disconnect(interface));
}

std::optional<std::string> connect_saved(WlanClient& client, const Guid& interface,
                                         const std::optional<std::string>& profile) {
    if (!profile) return std::string(kSelectProfile);
    std::vector<WlanProfileInfo> profiles;
    if (auto error = wlan_error(client.profiles(interface, profiles))) return error;
    // The name is looked up in the adapter's current profiles, so one removed since the list was
    // shown gives a clear message instead of a failed connect.
    if (std::ranges::count(collect_profile_names(profiles), *profile) == 0) return std::string(kProfileGone);
    WlanConnectionParameters parameters;
    // Only the profile is filled in; the other parameters keep their defaults.
    parameters.strProfile = to_utf16(*profile);
    return wlan_error(client.connect(interface, parameters));
}

}  // namespace

tasks::Outcome<tasks::Nothing> wifi_action_job(Wlan& wlan, std::string_view adapter,
                                               const std::optional<std::string>& profile, bool disconnect) {
    auto opened = open_client(wlan);
    if (auto* message = std::get_if<tasks::Message>(&opened)) return std::move(*message);
    auto& client = *std::get<0>(opened);

    auto listed = enum_interfaces(client);
    if (auto* message = std::get_if<tasks::Message>(&listed)) return std::move(*message);
    // The adapter is checked before anything about the profile.
    const auto* info = find_wlan_interface(std::get<0>(listed), adapter);
    // The key may come from an older listing, and the adapter can have been removed since.
    if (!info) return tasks::Message{std::string(kAdapterGone)};

    auto error = disconnect ? disconnect_or_refuse(client, info->InterfaceGuid, profile)
                            : connect_saved(client, info->InterfaceGuid, profile);
    if (error) return tasks::Message{std::move(*error)};
    // Success means that the service accepted the request; nothing here waits for the connection
    // state to change.
    return tasks::Nothing{};
}

std::string serialize_wifi_link(const WifiLink& link) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.field("label", link.label);
    w.field("profile", link.profile);
    w.field("strength", link.strength);
    w.field("rx", link.rx);
    w.field("tx", link.tx);
    w.end_object();
    return out;
}

std::string serialize_wifi_network(const WifiNetwork& network) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.field("label", network.label);
    w.field("profile", network.profile);
    w.field("strength", network.strength);
    w.field("connected", network.connected);
    w.field("secure", network.secure);
    w.field("connectable", network.connectable);
    w.end_object();
    return out;
}

std::string serialize_wifi_adapter(const WifiAdapter& adapter) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.field("key", adapter.key);
    w.field("name", adapter.name);
    w.field("connected", adapter.connected);
    w.key("link");
    // The link is already JSON text, so it goes in raw; writing it as a string would quote it. An
    // absent link is written as null, so the key is present either way.
    if (adapter.link)
        w.raw(serialize_wifi_link(*adapter.link));
    else
        w.null();
    w.key("networks");
    w.raw(json::array_of(adapter.networks, serialize_wifi_network));
    w.field("notice", adapter.notice);
    w.end_object();
    return out;
}

// Keeps the order of the vector, so the sorting done by scan_wifi carries through to the output.
std::string serialize_wifi_adapters(const std::vector<WifiAdapter>& adapters) {
    return json::array_of(adapters, serialize_wifi_adapter);
}

}  // namespace orvel::wifi
