// NetworkManager's failures onto the Wi-Fi codes, refused scans, the device states, which saved
// connections apply and which one Connect activates, and the adapters' derived GUIDs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "wifi/linux/networkmanager.hpp"
#include "wifi/wifi.hpp"

namespace orvel::wifi {
namespace {

TEST(WlanCodeOf, OneCodePerKindOfFailure) {
    // Only the D-Bus error name can decide the code here, since each row gets the same message
    // text. A name the mapping does not know ends at 31, the same code as NetworkManager's general
    // Failed.
    const std::pair<const char*, std::uint32_t> remote[] = {
        {"org.freedesktop.DBus.Error.ServiceUnknown", 1062},
        {"org.freedesktop.DBus.Error.NameHasNoOwner", 1062},
        {"org.freedesktop.DBus.Error.NoReply", 1062},
        {"org.freedesktop.DBus.Error.AccessDenied", 5},
        {"org.freedesktop.NetworkManager.PermissionDenied", 5},
        {"org.freedesktop.NetworkManager.Settings.PermissionDenied", 5},
        {"org.freedesktop.DBus.Error.Timeout", 1460},
        {"org.freedesktop.DBus.Error.UnknownMethod", 1168},
        {"org.freedesktop.NetworkManager.UnknownConnection", 1168},
        {"org.freedesktop.NetworkManager.Device.NotAllowed", 5023},
        {"org.freedesktop.NetworkManager.Device.InvalidArguments", 87},
        {"org.freedesktop.NetworkManager.Failed", 31},
        {"com.example.Whatever", 31},
    };
    for (const auto& [name, code] : remote) {
        // GLib gives the standard org.freedesktop.DBus.Error names codes of their own in its D-Bus
        // error domain. A name nobody registered becomes a generic I/O error that carries the name
        // only inside its message, so the mapping has to cope with both forms.
        GError* error = g_dbus_error_new_for_dbus_error(name, "words");
        EXPECT_EQ(wlan_code_of(error), code) << name;
        // The test owns the error and frees it on each turn, so wlan_code_of may read it but must
        // not free it.
        g_error_free(error);
    }
    // These errors arise in the client itself and carry no D-Bus name, so the I/O error code alone
    // has to give the result.
    const std::pair<int, std::uint32_t> local[] = {{G_IO_ERROR_CLOSED, 1062},
                                                   {G_IO_ERROR_NOT_FOUND, 1062},
                                                   {G_IO_ERROR_TIMED_OUT, 1460},
                                                   {G_IO_ERROR_PERMISSION_DENIED, 5},
                                                   {G_IO_ERROR_FAILED, 31}};
    for (const auto& [code, expected] : local) {
        GError* error = g_error_new_literal(G_IO_ERROR, code, "local");
        EXPECT_EQ(wlan_code_of(error), expected) << code;
        g_error_free(error);
    }
    // Every text of the Wi-Fi error table can come from the service.
    EXPECT_EQ(wlan_error(1062), "The Windows Wi-Fi service is stopped.");
}

TEST(ScanRefusal, NotAllowedKeepsTheListAndOnlyAScanUnderWayIsWaitedFor) {
    constexpr auto kNotAllowed = "org.freedesktop.NetworkManager.Device.NotAllowed";
    // Name and message both count. "already scanning" means a scan to wait for only under the
    // NotAllowed name; under Device.Failed the same words are a plain failure. NotAllowed with any
    // of the other messages listed here keeps the present list.
    const std::tuple<const char*, const char*, ScanRefusal> cases[] = {
        {kNotAllowed, "Scanning not allowed while already scanning", ScanRefusal::ScanUnderWay},
        {kNotAllowed, "Scanning not allowed immediately following previous scan", ScanRefusal::ListKept},
        {kNotAllowed, "Scanning not allowed while unavailable or activating", ScanRefusal::ListKept},
        {kNotAllowed, "Scanning not allowed while unavailable", ScanRefusal::ListKept},
        {kNotAllowed, "Scanning not allowed at this time", ScanRefusal::ListKept},
        {"org.freedesktop.NetworkManager.PermissionDenied", "Not authorized to perform this operation",
         ScanRefusal::Failed},
        {"org.freedesktop.DBus.Error.UnknownMethod", "No such interface", ScanRefusal::Failed},
        {"org.freedesktop.NetworkManager.Device.Failed", "already scanning", ScanRefusal::Failed},
    };
    for (const auto& [name, message, refusal] : cases) {
        GError* error = g_dbus_error_new_for_dbus_error(name, message);
        EXPECT_EQ(scan_refusal(error), refusal) << name << ": " << message;
        g_error_free(error);
    }
    // The words match a scan under way, but a local error has no remote name, so it is still a
    // failure.
    GError* local = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "already scanning");
    EXPECT_EQ(scan_refusal(local), ScanRefusal::Failed);
    g_error_free(local);
}

// Access point and mesh modes override a state that would otherwise read as connected or in
// progress: state 100 gives kInterfaceConnected in mode 2 but 4 in mode 3, and state 50 gives 5 or
// 4. The override does not reach a device that is not ready, as state 20 stays 0 even in mode 3.
// Mode 0 at state 100 is treated like a joined network.
TEST(InterfaceState, ADeviceHostingANetworkIsConnectedToNone) {
    // NMDeviceState, NM80211Mode (2 infrastructure, 1 ad-hoc, 3 access point, 4 mesh), state.
    const std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> cases[] = {
        {100, 2, kInterfaceConnected},
        {100, 1, kInterfaceConnected},
        {100, 0, kInterfaceConnected},
        {100, 3, 4},
        {100, 4, 4},
        {50, 3, 4},
        {110, 3, 4},
        {30, 3, 4},
        {20, 3, 0},
        {50, 2, 5},
        {110, 2, 3},
        {120, 2, 4},
        {60, 2, 7},
        {10, 2, 0},
    };
    for (const auto& [state, mode, expected] : cases)
        EXPECT_EQ(interface_state(state, mode), expected) << state << " in mode " << mode;
}

TEST(SavedConnections, OnlyProfilesThatJoinANetwork) {
    // An empty mode counts as joining a network, so a profile that names no mode is kept.
    for (const auto* mode : {"", "infrastructure", "adhoc"}) EXPECT_TRUE(joins_network(mode)) << mode;
    for (const auto* mode : {"ap", "mesh"}) EXPECT_FALSE(joins_network(mode)) << mode;
}

TEST(SavedConnections, HardwareAddresses) {
    EXPECT_EQ(hw_address_bytes("11:22:33:44:55:66"), "\x11\x22\x33\x44\x55\x66");
    // The result is six raw bytes, not text, and may hold a zero. The expected string therefore
    // gives its length, as a plain literal would end after the first three bytes. Upper and lower
    // case digits are both accepted.
    EXPECT_EQ(hw_address_bytes("aa:BB:cc:00:ff:0a"), std::string("\xaa\xbb\xcc\x00\xff\x0a", 6));
    // Malformed text gives an empty result, never a partial address. The last two entries have the
    // full 17 characters, but start with a sign and a space that the usual number parsers would
    // let through, so each digit has to be checked.
    for (const auto* bad : {"", "11:22:33:44:55", "11:22:33:44:55:66:77", "11-22-33-44-55-66", "11:22:33:44:55:6g",
                            "+1:22:33:44:55:66", " 11:22:33:44:55:6"})
        EXPECT_EQ(hw_address_bytes(bad), "") << bad;
}

// The path is built from both names, as in "/Home/Near", so a test can tell two connections with
// the same id apart. An empty `mac` gives empty bytes, which means the connection is bound to no
// address.
SavedConnection saved(std::string id, std::string ssid, std::uint64_t timestamp = 0, std::string interface_name = "",
                      std::string mac = "") {
    return {.path = "/" + id + "/" + ssid,
            .id = id,
            .ssid = ssid,
            .interface_name = std::move(interface_name),
            .mac_address = hw_address_bytes(mac),
            .timestamp = timestamp};
}

TEST(SavedConnections, BoundByInterfaceNameOrHardwareAddress) {
    const DeviceBinding wlan0{"wlan0", hw_address_bytes("11:22:33:44:55:66")};
    const DeviceBinding wlan1{"wlan1", hw_address_bytes("11:22:33:44:55:77")};
    // An adapter whose address is not known: a connection bound to an address must not match it.
    const DeviceBinding unknown{"wlan2", ""};
    struct Case {
        SavedConnection connection;
        bool on_wlan0, on_wlan1, on_unknown;
    };
    // A binding left empty restricts nothing, and one that is set must match. When both are set
    // both must hold: the last row names wlan1 but carries wlan0's address, so it applies to
    // neither.
    const Case cases[] = {
        {saved("Home", "A"), true, true, true},
        {saved("Home", "A", 0, "wlan0"), true, false, false},
        {saved("Home", "A", 0, "", "11:22:33:44:55:66"), true, false, false},
        {saved("Home", "A", 0, "", "11:22:33:44:55:77"), false, true, false},
        {saved("Home", "A", 0, "wlan1", "11:22:33:44:55:66"), false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(applies(c.connection, wlan0), c.on_wlan0) << c.connection.path;
        EXPECT_EQ(applies(c.connection, wlan1), c.on_wlan1) << c.connection.path;
        EXPECT_EQ(applies(c.connection, unknown), c.on_unknown) << c.connection.path;
    }
}

TEST(SavedConnections, ConnectChoosesTheNamedOneInRangeThenTheLatestUsed) {
    const DeviceBinding wlan0{"wlan0", hw_address_bytes("11:22:33:44:55:66")};
    // The requested name is exactly 256 units long, while the saved ids go on past that. Both ids
    // match once cut, so being in range has to pick between them.
    const std::string long_name = std::string(256, 'L');
    struct Case {
        const char* what;
        std::vector<SavedConnection> saved;
        std::string profile;
        std::vector<std::string> visible;
        std::optional<std::string> chosen;  // the chosen one's path
    };
    // Candidates must match the name, including its case, and apply to the adapter. Among them,
    // range comes before last use: Near at 100 beats Far at 900 when only Near is visible. A
    // larger timestamp decides next, then list order. In the row with other adapters' connections,
    // Far wins with timestamp 1 because the three entries before it are no candidates at all.
    const Case cases[] = {
        {"the one in range, though listed second",
         {saved("Home", "Far", 900), saved("Home", "Near", 100)},
         "Home",
         {"Near"},
         "/Home/Near"},
        {"both in range: the latest used",
         {saved("Home", "A", 100), saved("Home", "B", 900)},
         "Home",
         {"A", "B"},
         "/Home/B"},
        {"none in range: the latest used",
         {saved("Home", "A", 100), saved("Home", "B", 900)},
         "Home",
         {"C"},
         "/Home/B"},
        {"a full tie: the first", {saved("Home", "A", 5), saved("Home", "B", 5)}, "Home", {"A", "B"}, "/Home/A"},
        {"names as listed, cut after 256 units",
         {saved(long_name + "-far", "Far", 900), saved(long_name + "-near", "Near")},
         long_name,
         {"Near"},
         "/" + long_name + "-near/Near"},
        {"other names and other adapters' connections are not candidates",
         {saved("Home", "Near", 900, "wlan1"), saved("Home", "Near", 900, "", "11:22:33:44:55:77"),
          saved("home", "Near", 900), saved("Home", "Far", 1)},
         "Home",
         {"Near"},
         "/Home/Far"},
        {"no such name", {saved("Home", "Near")}, "Work", {"Near"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The result is a pointer that is null when there is no candidate, so it is tested before
        // its path is read.
        const auto* chosen = choose_connection(c.saved, c.profile, wlan0, c.visible);
        EXPECT_EQ(chosen ? std::optional(chosen->path) : std::nullopt, c.chosen) << c.what;
    }
}

TEST(DeviceGuid, StableAndDistinct) {
    // The key must come out the same on each call for one address, and differ when only the last
    // digit of the address does.
    const auto a = adapter_key(device_guid("11:22:33:44:55:66"));
    EXPECT_EQ(a, adapter_key(device_guid("11:22:33:44:55:66")));
    EXPECT_NE(a, adapter_key(device_guid("11:22:33:44:55:67")));
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace orvel::wifi
