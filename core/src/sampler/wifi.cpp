/*
 * Turns cumulative interface counters into Wi-Fi rates. collect_wifi_counters keeps the interfaces
 * that is_wifi_interface_up accepts, keyed by LUID, and wifi_rates compares two such sets taken
 * some seconds apart.
 */
#include "sampler/wifi.hpp"

#include <cmath>

namespace orvel {

void WifiCounters::set(std::uint64_t luid, std::uint64_t received, std::uint64_t sent) {
    for (Entry& e : entries_) {
        if (e.luid == luid) {
            e.received = received;
            e.sent = sent;
            return;
        }
    }
    entries_.push_back({luid, received, sent});
}

const WifiCounters::Entry* WifiCounters::find(std::uint64_t luid) const {
    for (const Entry& e : entries_)
        if (e.luid == luid) return &e;
    return nullptr;
}

std::optional<std::uint64_t> is_wifi_interface_up(iphlp::Api& api, std::string_view alias) {
    iphlp::IfRow2 row{};
    // Fills in the LUID that the next call takes as its input, so the order is fixed.
    if (api.convert_interface_alias_to_luid(alias, &row.InterfaceLuid) != iphlp::kNoError) return std::nullopt;
    if (api.get_if_entry2(&row) != iphlp::kNoError) return std::nullopt;
    if (row.Type == iphlp::kIfTypeIeee80211 && row.HardwareInterface && row.OperStatus == iphlp::kIfOperStatusUp)
        return row.InterfaceLuid;
    return std::nullopt;
}

void collect_wifi_counters(const NetworkList& list, iphlp::Api& api, WifiCounters& out) {
    out.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
        NetworkEntry e = list.at(i);
        if (auto luid = is_wifi_interface_up(api, e.alias)) out.set(*luid, e.received, e.sent);
    }
}

// Going from 1000 to 5000 bytes received in 2 seconds gives 2000 per second, summed over the
// interfaces.
std::optional<LinkRates> wifi_rates(const WifiCounters& previous, const WifiCounters& fresh, double elapsed) {
    if (fresh.empty() || elapsed == 0 || elapsed == INFINITY) return std::nullopt;
    LinkRates rates;
    bool counted = false;
    for (const auto& now : fresh.entries()) {
        const auto* before = previous.find(now.luid);
        // An interface new in this set has no baseline, and a counter that went down would wrap in
        // the unsigned subtraction; both sit out this pass.
        if (!before || now.received < before->received || now.sent < before->sent) continue;
        rates.rx += static_cast<double>(now.received - before->received) / elapsed;
        rates.tx += static_cast<double>(now.sent - before->sent) / elapsed;
        counted = true;
    }
    // An idle interface still counts and gives rates of 0, which differs from having no rates.
    if (!counted) return std::nullopt;
    return rates;
}

}  // namespace orvel
