// A scripted Wi-Fi service: interfaces with their networks, profiles and connection records, a
// result code per call, and a log of the calls made.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "util/utf8.hpp"
#include "wifi/wlan.hpp"

namespace orvel::fakes {

// Plays a Wi-Fi service whose answers are set per interface, with helpers that build its
// fixed-size names and network ids. Opening it yields a client that holds no data of its own: each
// call finds the interface in the owning FakeWlan and returns that interface's code, where zero
// means success. The owner must outlive the client, whose destructor still writes to the log.
inline wifi::WideName wide(std::string_view text) {
    wifi::WideName name{};
    const auto units = to_utf16(text);
    std::copy_n(units.begin(), std::min(units.size(), name.size()), name.begin());
    return name;
}

// The stated length may differ from the bytes given: ssid("abc", 40) copies three bytes but sets
// uSSIDLength to 40. Without an explicit length it is the full size of the text, even when the
// copy is cut to fit the array.
inline wifi::Dot11Ssid ssid(std::string_view bytes, std::optional<std::uint32_t> length = std::nullopt) {
    wifi::Dot11Ssid out;
    out.uSSIDLength = length.value_or(static_cast<std::uint32_t>(bytes.size()));
    std::copy_n(bytes.begin(), std::min(bytes.size(), out.ucSSID.size()), out.ucSSID.begin());
    return out;
}

struct FakeInterface {
    wifi::WlanInterfaceInfo info;
    std::uint32_t scan_code = 0;
    bool scan_runs = true;  // an accepted request starts a scan, or leaves the list as it is
    std::uint32_t networks_code = 0;
    std::vector<wifi::WlanAvailableNetwork> networks;
    std::uint32_t profiles_code = 0;
    std::vector<std::string> profiles;
    std::uint32_t connection_code = 0;
    // Handed out only while connection_code is zero.
    wifi::ConnectionQuery connection;
    std::uint32_t connect_code = 0;
    std::uint32_t disconnect_code = 0;
};

class FakeWlan : public wifi::Wlan {
public:
    std::uint32_t open_code = 0;
    std::uint32_t enum_code = 0;
    std::vector<FakeInterface> interfaces;
    std::vector<std::string> log;  // "open", "close", "scan <n>", "connect <n> <profile>", ...
    std::vector<wifi::WlanConnectionParameters> connects;

    std::uint32_t open(std::unique_ptr<wifi::WlanClient>& out) override;
};

class FakeWlanClient : public wifi::WlanClient {
public:
    explicit FakeWlanClient(FakeWlan& owner) : owner_(owner) {}
    ~FakeWlanClient() override { owner_.log.push_back("close"); }

    std::uint32_t enum_interfaces(std::vector<wifi::WlanInterfaceInfo>& out) override {
        // A failing code leaves the output list untouched.
        if (owner_.enum_code) return owner_.enum_code;
        for (const auto& i : owner_.interfaces) out.push_back(i.info);
        return 0;
    }
    std::uint32_t scan(const wifi::Guid& g, bool& scanning) override {
        auto& i = find(g);
        owner_.log.push_back("scan " + std::to_string(i.info.InterfaceGuid.data1));
        // Set even when scan_code is an error, so a test can pair a refused request with either
        // value.
        scanning = i.scan_runs;
        return i.scan_code;
    }
    std::uint32_t available_networks(const wifi::Guid& g, std::vector<wifi::WlanAvailableNetwork>& out) override {
        auto& i = find(g);
        if (i.networks_code) return i.networks_code;
        // Replaces what the caller's list held, whereas enum_interfaces and profiles append to it.
        out = i.networks;
        return 0;
    }
    std::uint32_t profiles(const wifi::Guid& g, std::vector<wifi::WlanProfileInfo>& out) override {
        auto& i = find(g);
        if (i.profiles_code) return i.profiles_code;
        for (const auto& p : i.profiles) out.push_back(wifi::WlanProfileInfo{wide(p)});
        return 0;
    }
    std::uint32_t current_connection(const wifi::Guid& g, wifi::ConnectionQuery& out) override {
        auto& i = find(g);
        owner_.log.push_back("connection " + std::to_string(i.info.InterfaceGuid.data1));
        if (i.connection_code) return i.connection_code;
        out = i.connection;
        return 0;
    }
    std::uint32_t connect(const wifi::Guid& g, const wifi::WlanConnectionParameters& p) override {
        auto& i = find(g);
        // The entry carries only the first field of the interface's id; the parameters go to
        // connects, also when the connection is refused.
        owner_.log.push_back("connect " + std::to_string(i.info.InterfaceGuid.data1));
        owner_.connects.push_back(p);
        return i.connect_code;
    }
    std::uint32_t disconnect(const wifi::Guid& g) override {
        auto& i = find(g);
        owner_.log.push_back("disconnect " + std::to_string(i.info.InterfaceGuid.data1));
        return i.disconnect_code;
    }

private:
    // Only data1 of the id is compared, so interfaces in one test need distinct data1 values;
    // otherwise the first one answers for both. An id that matches none throws.
    FakeInterface& find(const wifi::Guid& g) {
        for (auto& i : owner_.interfaces) {
            if (i.info.InterfaceGuid.data1 == g.data1) return i;
        }
        throw std::logic_error("unknown interface");
    }
    FakeWlan& owner_;
};

inline std::uint32_t FakeWlan::open(std::unique_ptr<wifi::WlanClient>& out) {
    log.push_back("open");
    // A failed open is logged but creates no client, so no "close" follows it.
    if (open_code) return open_code;
    out = std::make_unique<FakeWlanClient>(*this);
    return 0;
}

}  // namespace orvel::fakes
