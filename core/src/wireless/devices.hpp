// The seam of the Bluetooth devices: the device queries of one transport (classic or LE) by
// connection or pairing state, each in the service's order, and a device's pairing. Statuses keep
// the runtime's numbers, which the pairing rules read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tasks/main_thread_request.hpp"
#include "wireless/runtime.hpp"

namespace orvel::wireless {

enum class DeviceQuery { Connected, Paired, Unpaired };

// DevicePairingResultStatus values that count as success; every other value is a failed pairing.
inline constexpr std::int32_t kPaired = 0;
inline constexpr std::int32_t kAlreadyPaired = 3;
inline constexpr std::int32_t kPairingCanceled = 14;
inline constexpr std::int32_t kPairingFailed = 19;
// DeviceUnpairingResultStatus values.
inline constexpr std::int32_t kUnpaired = 0;
inline constexpr std::int32_t kAlreadyUnpaired = 1;
inline constexpr std::int32_t kUnpairingFailed = 3;

// One found device: its id (the key the page hands back) and its name, as the service gives them.
struct DeviceRecord {
    std::string id;
    std::string name;
};

class DevicePairing {
public:
    virtual ~DevicePairing() = default;
    // Called on the event-loop thread; returns as soon as the pairing is under way.
    virtual tasks::Started<std::int32_t> pair() = 0;
    // Forgets the device and waits for the answer.
    virtual Result<std::int32_t> unpair() = 0;
};

class BluetoothDevices {
public:
    virtual ~BluetoothDevices() = default;
    virtual Result<std::vector<DeviceRecord>> find_all(bool le, DeviceQuery query) = 0;
    virtual Result<std::shared_ptr<DevicePairing>> pairing(const DeviceRecord& device) = 0;
};

}  // namespace orvel::wireless
