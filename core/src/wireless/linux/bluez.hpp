// The Bluetooth devices on BlueZ over the system bus: the devices of the first adapter, keyed by
// their object paths. Orvel registers no pairing agent: a pairing that needs a code goes through
// the desktop's agent, or fails with BlueZ's own text.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <string>

#include "tasks/linux/dbus_frame.hpp"
#include "util/linux/dbus_objects.hpp"
#include "wireless/devices.hpp"

namespace orvel::wireless {

class BluezDevices final : public BluetoothDevices {
public:
    // With a `discovery` time, the first query for unpaired devices first runs a discovery on the
    // adapter for that long. Calls go over the frame's connection, so only while it is entered.
    explicit BluezDevices(tasks::DbusFrame& frame, std::chrono::milliseconds discovery = {});

    // Classic devices are those that carry a BR/EDR class of device (`Class`); LE devices those
    // without one, or that carry an LE appearance: a dual-mode device answers both queries.
    Result<std::vector<DeviceRecord>> find_all(bool le, DeviceQuery query) override;
    Result<std::shared_ptr<DevicePairing>> pairing(const DeviceRecord& device) override;

private:
    std::optional<tasks::RuntimeFailure> snapshot();
    std::optional<tasks::RuntimeFailure> discover();

    tasks::DbusFrame& frame_;
    std::chrono::milliseconds discovery_;
    bool discovered_ = false;
    std::string adapter_;
    std::optional<dbus::Objects> objects_;
    std::optional<tasks::RuntimeFailure> failed_;  // of the snapshot, answered to every later query
};

}  // namespace orvel::wireless
