// NetworkManager's failures onto the Wi-Fi codes, a scan refused while one is under way, and the
// adapters' derived GUIDs.
#include <gtest/gtest.h>

#include <tuple>

#include "wifi/linux/networkmanager.hpp"
#include "wifi/wifi.hpp"

namespace orvel::wifi {
namespace {

TEST(WlanCodeOf, OneCodePerKindOfFailure) {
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
        GError* error = g_dbus_error_new_for_dbus_error(name, "words");
        EXPECT_EQ(wlan_code_of(error), code) << name;
        g_error_free(error);
    }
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

TEST(ScanUnderWay, OnlyARefusalWhileAlreadyScanning) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"org.freedesktop.NetworkManager.Device.NotAllowed", "Scanning not allowed while already scanning", true},
        {"org.freedesktop.NetworkManager.Device.NotAllowed", "Scanning not allowed while unavailable", false},
        {"org.freedesktop.NetworkManager.Device.NotAllowed", "Scanning not allowed immediately following previous scan",
         false},
        {"org.freedesktop.NetworkManager.Device.Failed", "already scanning", false},
    };
    for (const auto& [name, message, under_way] : cases) {
        GError* error = g_dbus_error_new_for_dbus_error(name, message);
        EXPECT_EQ(scan_under_way(error), under_way) << name << ": " << message;
        g_error_free(error);
    }
    GError* local = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "already scanning");
    EXPECT_FALSE(scan_under_way(local));
    g_error_free(local);
}

TEST(DeviceGuid, StableAndDistinct) {
    const auto a = adapter_key(device_guid("11:22:33:44:55:66"));
    EXPECT_EQ(a, adapter_key(device_guid("11:22:33:44:55:66")));
    EXPECT_NE(a, adapter_key(device_guid("11:22:33:44:55:67")));
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace orvel::wifi
