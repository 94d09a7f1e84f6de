/*
 * Checks which network interfaces count as Wi-Fi and how their byte counters become rates, with no
 * real adapter involved. FakeList supplies names with byte totals and FakeTable answers the alias
 * and LUID lookups, so collect_wifi_counters runs on rows the test chose. wifi_rates is tested
 * apart from them, on pairs of counter sets built by counters().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "sampler/wifi.hpp"

using namespace orvel;

namespace {

struct FakeList final : NetworkList {
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> ifs;
    // The entries stay as the test set them, so a refresh before reading changes nothing.
    void refresh() override {}
    std::size_t size() const override { return ifs.size(); }
    NetworkEntry at(std::size_t i) const override {
        return {std::get<0>(ifs[i]), std::get<1>(ifs[i]), std::get<2>(ifs[i])};
    }
};

struct FakeTable final : iphlp::Api {
    std::map<std::string, iphlp::IfRow2, std::less<>> rows;  // by alias
    std::uint32_t convert_interface_alias_to_luid(std::string_view alias, std::uint64_t* luid) override {
        auto it = rows.find(alias);
        if (it == rows.end()) return iphlp::kErrorNotFound;
        *luid = it->second.InterfaceLuid;
        return 0;
    }
    std::uint32_t get_if_entry2(iphlp::IfRow2* row) override {
        // InterfaceLuid is the one field read as the key; a match overwrites the whole row, and
        // when aliases share a LUID the first in map order answers.
        for (auto& [name, r] : rows)
            if (r.InterfaceLuid == row->InterfaceLuid) {
                *row = r;
                return 0;
            }
        return iphlp::kErrorNotFound;
    }
};

iphlp::IfRow2 row(std::uint64_t luid, std::uint32_t type, bool hw, std::uint32_t oper) {
    iphlp::IfRow2 r;
    r.InterfaceLuid = luid;
    r.Type = type;
    r.HardwareInterface = hw;
    r.OperStatus = oper;
    return r;
}

WifiCounters counters(std::initializer_list<WifiCounters::Entry> entries) {
    WifiCounters c;
    for (const auto& e : entries) c.set(e.luid, e.received, e.sent);
    return c;
}

}  // namespace

TEST(WifiInterfaces, OnlyUpHardwareWifiCounts) {
    FakeTable t;
    // wlan0 is the reference and the other rows each miss one condition: eth0 has another type,
    // wlvirt is not hardware, and wldown and wldormant have another operational status.
    t.rows = {{"wlan0", row(3, 71, true, 1)},   {"eth0", row(2, 6, true, 1)},
              {"wlvirt", row(4, 71, false, 1)}, {"wldown", row(5, 71, true, 2)},
              {"wldormant", row(6, 71, true, 5)}};
    EXPECT_EQ(is_wifi_interface_up(t, "wlan0"), 3u);
    for (auto name : {"eth0", "wlvirt", "wldown", "wldormant", "missing"})
        EXPECT_EQ(is_wifi_interface_up(t, name), std::nullopt) << name;

    FakeList list;
    list.ifs = {{"eth0", 1, 1}, {"wlan0", 100, 50}, {"wlvirt", 9, 9}};
    WifiCounters c;
    collect_wifi_counters(list, t, c);
    ASSERT_EQ(c.entries().size(), 1u);
    EXPECT_EQ(c.entries()[0].received, 100u);
}

// Both aliases resolve to LUID 3, so the later reading replaces the earlier one. Adding them would
// give 11 received bytes instead of 10 and count one interface twice.
TEST(WifiInterfaces, TwoAliasesOfOneLuidKeepTheLast) {
    FakeTable t;
    t.rows = {{"a", row(3, 71, true, 1)}, {"b", row(3, 71, true, 1)}};
    FakeList list;
    list.ifs = {{"a", 1, 2}, {"b", 10, 20}};
    WifiCounters c;
    collect_wifi_counters(list, t, c);
    ASSERT_EQ(c.entries().size(), 1u);
    EXPECT_EQ(c.entries()[0].received, 10u);
    EXPECT_EQ(c.entries()[0].sent, 20u);
}

TEST(WifiRates, CountsOnlyInterfacesSeenTwiceWithGrowingCounters) {
    // Rates are the growth divided by elapsed: in the steady case (3000 - 1000) / 2 = 1000 and
    // (1500 - 500) / 2 = 500. In the counter restart case received falls from 1000 to 10, which
    // drops the interface although sent grew.
    struct Case {
        const char* what;
        WifiCounters previous, fresh;
        double elapsed;
        std::optional<std::pair<double, double>> rates;
    } cases[] = {
        {"steady", counters({{3, 1000, 500}}), counters({{3, 3000, 1500}}), 2.0, std::pair{1000.0, 500.0}},
        {"two interfaces add up", counters({{3, 0, 0}, {4, 0, 0}}), counters({{3, 10, 0}, {4, 5, 1}}), 1.0,
         std::pair{15.0, 1.0}},
        {"counter restart", counters({{3, 1000, 500}}), counters({{3, 10, 600}}), 1.0, std::nullopt},
        {"restart beside a steady one", counters({{3, 1000, 500}, {4, 0, 0}}),
         counters({{3, 10, 5}, {4, 8, 8}}), 1.0, std::pair{8.0, 8.0}},
        {"interface just came up", counters({}), counters({{3, 1000, 500}}), 1.0, std::nullopt},
        {"no interface now", counters({{3, 1, 1}}), counters({}), 1.0, std::nullopt},
        {"clock did not advance", counters({{3, 1, 1}}), counters({{3, 2, 2}}), 0.0, std::nullopt},
        {"infinite interval", counters({{3, 1, 1}}), counters({{3, 2, 2}}), INFINITY, std::nullopt},
        {"unchanged counters", counters({{3, 7, 7}}), counters({{3, 7, 7}}), 1.0, std::pair{0.0, 0.0}},
    };
    for (const auto& c : cases) {
        auto r = wifi_rates(c.previous, c.fresh, c.elapsed);
        ASSERT_EQ(r.has_value(), c.rates.has_value()) << c.what;
        // No rates and rates of zero are different results: unchanged counters give 0 and 0, while
        // a missing earlier reading gives nothing.
        if (!r) continue;
        EXPECT_DOUBLE_EQ(r->rx, c.rates->first) << c.what;
        EXPECT_DOUBLE_EQ(r->tx, c.rates->second) << c.what;
    }
}
