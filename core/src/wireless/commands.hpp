// The radio and Bluetooth commands: each reads its arguments in order and runs its job in the
// background-job frame, over the services registered with the application.
#pragma once

#include <functional>
#include <memory>

#include "shell/shell.hpp"
#include "tasks/runtime_frame.hpp"
#include "wireless/devices.hpp"
#include "wireless/radios.hpp"

namespace orvel::wireless {

// What one job works with: its runtime frame and the service behind the seam.
struct RadioSession {
    std::unique_ptr<tasks::RuntimeFrame> frame;
    std::shared_ptr<Radios> radios;
};
struct BluetoothSession {
    std::unique_ptr<tasks::RuntimeFrame> frame;
    std::unique_ptr<BluetoothDevices> devices;
};

// Registered with the application (App::manage); each job makes its own session.
struct WirelessServices {
    std::function<RadioSession()> radios;
    std::function<BluetoothSession(bool discover)> bluetooth;
};

void radio_info_command(shell::Call& call);
void radio_set_command(shell::Call& call);
void bluetooth_list_command(shell::Call& call);
void bluetooth_pair_command(shell::Call& call);

}  // namespace orvel::wireless
