// The Bluetooth commands' jobs: the sorted list of paired (and, while scanning, nearby) devices,
// and pairing or forgetting one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"
#include "tasks/job.hpp"
#include "tasks/runtime_frame.hpp"
#include "wireless/devices.hpp"

namespace orvel::wireless {

struct BluetoothDevice {
    std::string key;
    std::string name;
    bool paired = false;
    bool le = false;
    std::optional<bool> connected;  // none when the transport's connected query failed
    bool operator==(const BluetoothDevice&) const = default;
};

inline constexpr std::string_view kDeviceGone = "Device no longer available. Scan again.";
inline constexpr std::string_view kPairingNotCompleted =
    "Pairing was not completed. Try Add device in Windows Settings.";
inline constexpr std::string_view kRemoveFailed = "Windows could not remove this device.";

// The name as the order compares it: Unicode's full lower-case mapping of valid UTF-8.
std::string order_key(std::string_view name);
// Connected first, then paired, then by the lower-cased names' UTF-8 bytes; `a_key` and `b_key`
// are the names' order keys.
bool bluetooth_order(const BluetoothDevice& a, std::string_view a_key, const BluetoothDevice& b,
                     std::string_view b_key);

tasks::Outcome<std::vector<BluetoothDevice>> list_bluetooth_devices(BluetoothDevices& devices, bool discover,
                                                                    tasks::SystemMessages& messages);
tasks::Outcome<std::vector<BluetoothDevice>> bluetooth_list_job(tasks::RuntimeFrame& frame, BluetoothDevices& devices,
                                                                bool discover);
// The pairing is started on the event loop of `app`.
tasks::Outcome<tasks::Nothing> bluetooth_pair_job(tasks::RuntimeFrame& frame, BluetoothDevices& devices,
                                                  shell::App& app, std::string_view key, bool le, bool pair);

std::string serialize_bluetooth_device(const BluetoothDevice& device);
std::string serialize_bluetooth_devices(const std::vector<BluetoothDevice>& devices);

}  // namespace orvel::wireless
