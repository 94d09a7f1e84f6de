/*
 * Builds the table of factories from which the commands get their radio and Bluetooth sessions.
 * Nothing is opened here: each call of a factory makes a new frame and a new backend.
 */
#include "wireless/linux/services.hpp"

#include "tasks/linux/dbus_frame.hpp"
#include "tasks/linux/local_frame.hpp"
#include "wireless/commands.hpp"
#include "wireless/linux/bluez.hpp"
#include "wireless/linux/rfkill.hpp"

namespace orvel::wireless {

namespace {

// How long a scan for nearby devices lets the adapter discover.
constexpr std::chrono::seconds kDiscovery{5};

}  // namespace

std::shared_ptr<WirelessServices> linux_wireless_services(std::filesystem::path root) {
    auto services = std::make_shared<WirelessServices>();
    services->radios = [root = std::move(root)] {
        return RadioSession{std::make_unique<tasks::LocalFrame>(), std::make_shared<RfkillRadios>(root)};
    };
    services->bluetooth = [](bool discover) {
        auto frame = std::make_unique<tasks::DbusFrame>();
        // BluezDevices keeps a reference to the frame. Moving the unique_ptr leaves the frame at
        // its address, so the reference holds.
        auto devices = std::make_unique<BluezDevices>(*frame, discover ? kDiscovery : std::chrono::milliseconds{});
        return BluetoothSession{std::move(frame), std::move(devices)};
    };
    return services;
}

}  // namespace orvel::wireless
