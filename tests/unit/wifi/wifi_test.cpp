// Wi-Fi adapters and networks: SSIDs and names, the two orders, notices, saved-only entries,
// links, the error texts, the JSON forms, and the actions' checks in their order.
#include <gtest/gtest.h>

#include <tuple>

#include "fakes/fake_wlan.hpp"
#include "wifi/wifi.hpp"

namespace orvel::wifi {
namespace {

using fakes::FakeInterface;
using fakes::FakeWlan;
using fakes::ssid;
using fakes::wide;

// A global, because the pause is handed to scan_wifi as a plain function that cannot carry state.
// Counting calls replaces real waiting, and `list` resets the count before each scan.
int pauses = 0;
void count_pause() { ++pauses; }

// The id becomes the first field of the GUID, so it shows up as the first eight digits of the
// adapter key; interface(7) is found again through key_of(7).
FakeInterface interface(std::uint32_t id, bool connected = false, std::string description = "Adapter") {
    FakeInterface i;
    i.info.InterfaceGuid.data1 = id;
    i.info.strInterfaceDescription = wide(description);
    i.info.isState = connected ? kInterfaceConnected : 4;
    return i;
}

// The flags and the profile name are set independently, so a test can build an entry that claims
// to have a profile but gives no name for it.
WlanAvailableNetwork network(std::string_view name, std::uint32_t quality, std::uint32_t flags = 0,
                             std::string_view profile = "", bool secure = true) {
    WlanAvailableNetwork n;
    n.dot11Ssid = ssid(name);
    n.wlanSignalQuality = quality;
    n.dwFlags = flags;
    n.strProfileName = wide(profile);
    n.bSecurityEnabled = secure;
    n.bNetworkConnectable = 1;
    return n;
}

// `size` is the byte count the query reports, separate from the record itself. A test can thus
// present a full record as an answer that came back too short.
ConnectionQuery link(std::string_view label, std::string_view profile, std::uint32_t quality = 70,
                     std::uint32_t rx = 866'700, std::uint32_t tx = 999,
                     std::uint32_t size = kConnectionAttributesSize) {
    WlanConnectionAttributes record;
    record.strProfileName = wide(profile);
    record.wlanAssociationAttributes.dot11Ssid = ssid(label);
    record.wlanAssociationAttributes.wlanSignalQuality = quality;
    record.wlanAssociationAttributes.ulRxRate = rx;
    record.wlanAssociationAttributes.ulTxRate = tx;
    return ConnectionQuery{size, record};
}

// Runs one scan with a fresh pause count and log, so each call's counts stand alone. A rejected
// scan is recorded as a test failure and gives an empty list; callers that index the result rely
// on the scan having succeeded.
std::vector<WifiAdapter> list(FakeWlan& wlan, bool rescan = false) {
    pauses = 0;
    wlan.log.clear();
    auto outcome = scan_wifi(wlan, rescan, count_pause);
    auto* adapters = std::get_if<std::vector<WifiAdapter>>(&outcome);
    if (!adapters) ADD_FAILURE() << std::get<tasks::Message>(outcome).text;
    // Whatever the adapters answered, the service handle must be closed exactly once.
    EXPECT_EQ(std::ranges::count(wlan.log, std::string("close")), 1);
    return adapters ? *adapters : std::vector<WifiAdapter>{};
}

std::vector<std::string> labels(const WifiAdapter& adapter) {
    std::vector<std::string> out;
    for (const auto& n : adapter.networks) out.push_back(n.label);
    return out;
}

TEST(WifiText, SsidsProfileNamesAndKeys) {
    EXPECT_EQ(ssid_text(ssid("")), "");
    // The length given is 40, but an SSID holds at most 32 bytes, so only 32 may be read.
    EXPECT_EQ(ssid_text(ssid(std::string(32, 'a'), 40)), std::string(32, 'a'));
    // The literal is split because B is a hex digit and would otherwise be taken into the escape
    // before it.
    EXPECT_EQ(ssid_text(ssid("A\xff"
                             "B")),
              "A\xef\xbf\xbd"
              "B");
    // Each invalid byte turns into a replacement character of three bytes, so the text can grow to
    // 96 bytes.
    EXPECT_EQ(ssid_text(ssid(std::string(32, '\xff'))).size(), 32u * 3);
    // A name that fills the whole array has no terminating zero, so reading must stop at the
    // array's end.
    WideName full;
    full.fill(u'x');
    EXPECT_EQ(wide_text(full), std::string(256, 'x'));
    // A surrogate without its partner is replaced, and the text after it is kept.
    WideName lone{};
    lone[0] = 0xD800;
    lone[1] = u'a';
    EXPECT_EQ(wide_text(lone),
              "\xef\xbf\xbd"
              "a");
    // The first three fields are written as numbers, highest digit first, not in their byte order
    // in memory. The 0x0D checks that leading zeros stay, which keeps the key at 32 digits.
    const Guid guid{0x1A2B3C4D, 0x5E6F, 0x7A8B, {0x9C, 0x0D, 0xE1, 0xF2, 0xA3, 0xB4, 0xC5, 0xD6}};
    EXPECT_EQ(adapter_key(guid), "1a2b3c4d5e6f7a8b9c0de1f2a3b4c5d6");
}

TEST(WlanError, TheTwoSentencesAndTheCode) {
    // Code 0 is success and has no text, which is why the result is optional. The last case shows
    // that the code is printed unsigned, not as -1.
    EXPECT_EQ(wlan_error(0), std::nullopt);
    EXPECT_EQ(wlan_error(5), "Windows restricted nearby networks. Saved profiles are still listed when available.");
    EXPECT_EQ(wlan_error(1062), "The Windows Wi-Fi service is stopped.");
    EXPECT_EQ(wlan_error(87), "Windows Wi-Fi error 87.");
    EXPECT_EQ(wlan_error(4294967295u), "Windows Wi-Fi error 4294967295.");
}

TEST(WifiList, OpenAndEnumerationFailuresRejectAndNothingIsLeftOpen) {
    FakeWlan wlan;
    wlan.open_code = 1062;
    EXPECT_EQ(scan_wifi(wlan, false, count_pause),
              (tasks::Outcome<std::vector<WifiAdapter>>{tasks::Message{"The Windows Wi-Fi service is stopped."}}));
    // A failed open gives no handle, so there must be no close either.
    EXPECT_EQ(wlan.log, std::vector<std::string>{"open"});
    FakeWlan enumerating;
    enumerating.enum_code = 87;
    EXPECT_EQ(scan_wifi(enumerating, false, count_pause),
              (tasks::Outcome<std::vector<WifiAdapter>>{tasks::Message{"Windows Wi-Fi error 87."}}));
    // Here the open succeeded, so the handle has to be closed even though the enumeration failed.
    EXPECT_EQ(enumerating.log, (std::vector<std::string>{"open", "close"}));
}

TEST(WifiList, NoAdapterStillWaitsAfterARescan) {
    FakeWlan wlan;
    // With no adapter there is no refused request, and a rescan still waits once.
    EXPECT_TRUE(list(wlan, true).empty());
    EXPECT_EQ(pauses, 1);
    EXPECT_TRUE(list(wlan, false).empty());
    EXPECT_EQ(pauses, 0);
}

TEST(WifiList, NetworksInOrderWithTheirFields) {
    FakeWlan wlan;
    auto i = interface(1);
    // The connected y comes first despite its strength of 20, and the rest follow by falling
    // strength. The equal x and w keep their given order. The entry without a name is dropped
    // although it is the strongest.
    i.networks = {network("x", 40),
                  network("y", 20, kNetworkConnected),
                  network("z", 80),
                  network("w", 40),
                  network("", 99),
                  network("p", 150, kNetworkHasProfile, ""),
                  network("q", 10, kNetworkHasProfile, "Home", false)};
    wlan.interfaces = {i};
    const auto adapters = list(wlan);
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(labels(adapters[0]), (std::vector<std::string>{"y", "p", "z", "x", "w", "q"}));
    // The strength of 150 is capped at 100, and an empty profile name becomes no name at all, even
    // with the profile flag set.
    EXPECT_EQ(adapters[0].networks[1], (WifiNetwork{"p", std::nullopt, 100, false, true, true}));
    EXPECT_EQ(adapters[0].networks[5], (WifiNetwork{"q", "Home", 10, false, false, true}));
    EXPECT_FALSE(adapters[0].connected);
    EXPECT_EQ(adapters[0].link, std::nullopt);
    // An adapter that is not connected must not even be asked for its connection.
    EXPECT_EQ(std::ranges::count(wlan.log, std::string("connection 1")), 0);
}

TEST(WifiList, AdaptersConnectedFirstWithTheirLinks) {
    FakeWlan wlan;
    auto a = interface(1, false, "A"), b = interface(2, true, "B"), c = interface(3, false, "C");
    b.connection = link("Cafe", "Cafe profile", 150);
    // Associating is not yet connected: A gets no link and stays behind B.
    a.info.isState = 5;  // associating
    wlan.interfaces = {a, b, c};
    const auto adapters = list(wlan);
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].name, "B");
    EXPECT_EQ(adapters[1].name, "A");
    EXPECT_EQ(adapters[2].name, "C");
    // Quality 150 is capped at 100. The rates are divided by 1000 and rounded down, so 866,700
    // gives 866 and 999 gives 0.
    EXPECT_EQ(adapters[0].link, (WifiLink{"Cafe", "Cafe profile", 100, 866, 0}));
    EXPECT_EQ(adapters[1].link, std::nullopt);

    // An answer one byte shorter than the record is dropped whole, since its last fields cannot be
    // relied on.
    b.connection = link("Cafe", "Cafe profile", 70, 1000, 1000, kConnectionAttributesSize - 1);
    wlan.interfaces = {b};
    EXPECT_EQ(list(wlan)[0].link, std::nullopt);
    // A failed connection query only costs the link. It sets no notice, and the adapter stays in
    // the list.
    b.connection_code = 5023;
    wlan.interfaces = {b};
    const auto without = list(wlan);
    EXPECT_EQ(without[0].link, std::nullopt);
    EXPECT_EQ(without[0].notice, std::nullopt);
}

TEST(WifiList, ScanNoticesAndTheWait) {
    FakeWlan wlan;
    auto first = interface(1), second = interface(2);
    // One refused request is enough to skip the wait and to put its notice on both adapters,
    // including the one whose own request was accepted. The refusal does not cut the round short:
    // both adapters are asked.
    second.scan_code = 5;
    wlan.interfaces = {first, second};
    auto adapters = list(wlan, true);
    EXPECT_EQ(pauses, 0);
    for (const auto& adapter : adapters) EXPECT_EQ(adapter.notice, wlan_error(5));
    EXPECT_EQ(std::ranges::count_if(wlan.log, [](const std::string& s) { return s.starts_with("scan"); }), 2);

    // When both requests are refused with different codes, the adapters share one notice, here the
    // one for the second adapter's 5.
    wlan.interfaces[0].scan_code = 1062;
    for (const auto& adapter : list(wlan, true)) EXPECT_EQ(adapter.notice, wlan_error(5));
    wlan.interfaces[0].scan_code = wlan.interfaces[1].scan_code = 0;
    for (const auto& adapter : list(wlan, true)) EXPECT_EQ(adapter.notice, std::nullopt);
    EXPECT_EQ(pauses, 1);
}

TEST(WifiList, OnlyAScanThatRunsIsWaitedFor) {
    // Per interface: the scan request's code and whether a scan runs after it was accepted.
    struct Case {
        std::vector<std::pair<std::uint32_t, bool>> requests;
        int pauses;
        std::optional<std::string> notice;
    };
    // There is one wait for the whole round, however many scans run, and only if at least one runs
    // and none was refused. In the last row a scan does run on the first adapter, but the second
    // one's 1168 cancels the wait.
    const Case cases[] = {
        {{{0, true}}, 1, std::nullopt},
        {{{0, false}}, 0, std::nullopt},  // served by the list the service has
        {{{0, false}, {0, false}}, 0, std::nullopt},
        {{{0, false}, {0, true}}, 1, std::nullopt},
        {{{0, true}, {0, false}}, 1, std::nullopt},
        {{{0, false}, {5, false}}, 0, wlan_error(5)},
        {{{0, true}, {1168, false}}, 0, wlan_error(1168)},
    };
    for (const auto& c : cases) {
        FakeWlan wlan;
        for (std::uint32_t n = 0; n < c.requests.size(); ++n) {
            auto i = interface(n + 1);
            std::tie(i.scan_code, i.scan_runs) = c.requests[n];
            i.networks = {network("Known", 50)};
            wlan.interfaces.push_back(i);
        }
        const auto adapters = list(wlan, true);
        EXPECT_EQ(pauses, c.pauses) << testing::PrintToString(c.requests);
        for (const auto& adapter : adapters) {
            EXPECT_EQ(adapter.notice, c.notice) << testing::PrintToString(c.requests);
            // The networks are still read and shown whether the scan ran, was served from the
            // present list or was refused.
            EXPECT_EQ(labels(adapter), std::vector<std::string>{"Known"});
        }
    }
}

TEST(WifiList, SavedOnlyEntriesAndTheRefusedNetworkList) {
    FakeWlan wlan;
    auto i = interface(1, true);
    i.connection = link("Office", "Office");
    i.networks = {network("Home", 60, kNetworkHasProfile, "Home"), network("Lab", 50)};
    // Office is listed twice to show that a saved profile adds one entry only. Lab is visible but
    // names no profile, so its saved profile gets an entry of its own.
    i.profiles = {"Home", "Lab", "Office", "Office"};
    i.scan_code = 1062;
    wlan.interfaces = {i};
    auto adapter = list(wlan, true)[0];
    // A profile named by a visible entry adds nothing; one matching only a label does.
    EXPECT_EQ(labels(adapter), (std::vector<std::string>{"Home", "Lab", "Lab", "Office"}));
    // A saved-only entry has no strength or security to report, so both stay unset. It counts as
    // connected because the current link uses its profile.
    EXPECT_EQ(adapter.networks[3], (WifiNetwork{"Office", "Office", std::nullopt, true, std::nullopt, true}));
    EXPECT_EQ(adapter.notice, wlan_error(1062));

    // Without the network list, each saved profile becomes a saved-only entry, and the refusal's
    // code 5 replaces the scan's 1062 as the notice.
    wlan.interfaces[0].networks_code = 5;
    adapter = list(wlan, true)[0];
    EXPECT_EQ(labels(adapter), (std::vector<std::string>{"Home", "Lab", "Office"}));
    EXPECT_EQ(adapter.networks[2].connected, true);
    EXPECT_EQ(adapter.networks[0].connected, false);
    EXPECT_EQ(adapter.notice, wlan_error(5));

    wlan.interfaces[0].networks_code = 0;
    // A failure to read the profiles does not displace an earlier notice: after a rescan 1062
    // stays, and only without one does 87 show.
    wlan.interfaces[0].profiles_code = 87;
    EXPECT_EQ(list(wlan, true)[0].notice, wlan_error(1062));
    EXPECT_EQ(list(wlan, false)[0].notice, "Windows Wi-Fi error 87.");
}

TEST(WifiJson, EveryKeyInOrder) {
    // Values that are not set must appear as null, not be left out, so each object has the same
    // keys. The angle brackets stay as they are, while the control character is escaped.
    WifiAdapter adapter{"k",
                        "Intel <b>",
                        true,
                        WifiLink{"", "", 1, 2, 3},
                        {WifiNetwork{"n\x01", std::nullopt, std::nullopt, false, std::nullopt, true}},
                        std::nullopt};
    EXPECT_EQ(
        serialize_wifi_adapters({adapter}),
        R"([{"key":"k","name":"Intel <b>","connected":true,"link":{"label":"","profile":"","strength":1,"rx":2,"tx":3},)"
        R"("networks":[{"label":"n\u0001","profile":null,"strength":null,"connected":false,"secure":null,"connectable":true}],)"
        R"("notice":null}])");
}

// ---- actions ---------------------------------------------------------------------------------

std::string key_of(std::uint32_t id) { return adapter_key(Guid{id, 0, 0, {}}); }

// Runs one action on a fresh log. Once the service was opened, closing it must be the last call,
// also when a check rejects the action.
tasks::Outcome<tasks::Nothing> act(FakeWlan& wlan, const std::string& adapter, std::optional<std::string> profile,
                                   bool disconnect) {
    wlan.log.clear();
    auto outcome = wifi_action_job(wlan, adapter, profile, disconnect);
    if (wlan.open_code == 0) {
        EXPECT_EQ(wlan.log.back(), "close");
    }
    return outcome;
}

TEST(WifiAction, ChecksInOrderAndTheirTexts) {
    using Outcome = tasks::Outcome<tasks::Nothing>;
    FakeWlan wlan;
    auto i = interface(7, true);
    i.connection = link("Home", "Home");
    i.profiles = {"Home", ""};
    wlan.interfaces = {interface(6), i};
    const auto key = key_of(7);
    struct Case {
        std::string adapter;
        std::optional<std::string> profile;
        bool disconnect;
        Outcome expected;
        const char* call;  // the service call made, if any
    };
    // The adapter is looked up first: key 9 fails on that even though no profile was given either.
    // The second key has 32 digits and is found, the third has 33 and is not. Connecting needs a
    // saved profile in exact case. Disconnecting needs the given profile to equal the current one,
    // where no profile matches an adapter without a link but an empty name does not.
    const Case cases[] = {
        {key_of(9), std::nullopt, false, tasks::Message{"Adapter is no longer available."}, nullptr},
        {"0000000700000000000000000000000"
         "0",
         std::nullopt, false, tasks::Message{"Select a saved profile."}, nullptr},
        {std::string("00000007") + std::string(24, '0') + "0", "Home", false,
         tasks::Message{"Adapter is no longer available."}, nullptr},
        {key, "home", false, tasks::Message{"This profile is no longer saved."}, nullptr},
        {key, "Home", false, Outcome{}, "connect 7"},
        {key, "Home", true, Outcome{}, "disconnect 7"},
        {key, "Work", true, tasks::Message{"The current connection changed. Refresh first."}, nullptr},
        {key_of(6), std::nullopt, true, Outcome{}, "disconnect 6"},
        {key_of(6), "", true, tasks::Message{"The current connection changed. Refresh first."}, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(act(wlan, c.adapter, c.profile, c.disconnect), c.expected)
            << c.adapter << " " << c.profile.value_or("null");
        const bool called = std::ranges::any_of(
            wlan.log, [](const std::string& s) { return s.starts_with("connect ") || s.starts_with("disconnect "); });
        // A rejected action must not reach the service with any connect or disconnect.
        EXPECT_EQ(called, c.call != nullptr);
        if (c.call) {
            EXPECT_EQ(std::ranges::count(wlan.log, std::string(c.call)), 1);
        }
    }
    // An assertion that stops the test, because the lines below index the first element.
    ASSERT_FALSE(wlan.connects.empty());
    EXPECT_EQ(wlan.connects[0].strProfile, u"Home");
    EXPECT_EQ(wlan.connects[0].wlanConnectionMode, 0u);
    EXPECT_EQ(wlan.connects[0].dot11BssType, 3u);
}

TEST(WifiAction, EmptyProfilesAndServiceCodes) {
    FakeWlan wlan;
    auto i = interface(7, true);
    // The adapter is connected through a link with an empty profile name. The empty name given
    // below equals it, so the check passes and the service's own refusal, code 5, is what comes
    // back.
    i.connection = link("", "");
    i.connect_code = 1062;
    i.disconnect_code = 5;
    wlan.interfaces = {i};
    EXPECT_EQ(act(wlan, key_of(7), "", true),
              (tasks::Outcome<tasks::Nothing>{tasks::Message{std::string(*wlan_error(5))}}));
    // The profile is saved but no network is visible. The connect is tried all the same, and its
    // code 1062 is reported.
    wlan.interfaces[0].profiles = {"Far away"};
    EXPECT_EQ(act(wlan, key_of(7), "Far away", false),
              (tasks::Outcome<tasks::Nothing>{tasks::Message{"The Windows Wi-Fi service is stopped."}}));
    // If the profiles cannot be read, that error is reported instead of a claim that the profile
    // is no longer saved.
    wlan.interfaces[0].profiles_code = 87;
    EXPECT_EQ(act(wlan, key_of(7), "Far away", false),
              (tasks::Outcome<tasks::Nothing>{tasks::Message{"Windows Wi-Fi error 87."}}));
    wlan.open_code = 1062;
    EXPECT_EQ(act(wlan, key_of(7), std::nullopt, true),
              (tasks::Outcome<tasks::Nothing>{tasks::Message{"The Windows Wi-Fi service is stopped."}}));
}

}  // namespace
}  // namespace orvel::wifi
