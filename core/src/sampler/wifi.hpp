// Wi-Fi transfer rates: the cumulative counters of the up, hardware Wi-Fi interfaces, and the
// rates between two sets of them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sampler/sample.hpp"
#include "sampler/system_info.hpp"

namespace orvel {

// LUID -> (received, sent), rebuilt every pass in storage that is kept.
class WifiCounters {
public:
    struct Entry {
        std::uint64_t luid = 0;
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
    };

    WifiCounters() { entries_.reserve(16); }
    void clear() { entries_.clear(); }
    // A LUID met again keeps the counters given last.
    void set(std::uint64_t luid, std::uint64_t received, std::uint64_t sent);
    const Entry* find(std::uint64_t luid) const;
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

std::optional<std::uint64_t> is_wifi_interface_up(iphlp::Api& api, std::string_view alias);
void collect_wifi_counters(const NetworkList& list, iphlp::Api& api, WifiCounters& out);
// The rates from `previous` to `fresh` over `elapsed` seconds; none unless an interface counted.
std::optional<LinkRates> wifi_rates(const WifiCounters& previous, const WifiCounters& fresh, double elapsed);

}  // namespace orvel
