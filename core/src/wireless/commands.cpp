/*
 * Turns the radio and Bluetooth calls into background jobs. Each handler fetches the registered
 * services, then its arguments one by one, and returns without starting a job at the first one it
 * cannot get. The job opens its own session, which lives until the job's function returns.
 */
#include "wireless/commands.hpp"

#include "shell/args.hpp"
#include "tasks/job.hpp"
#include "wireless/bluetooth.hpp"
#include "wireless/radio.hpp"

namespace orvel::wireless {

void radio_info_command(shell::Call& call) {
    auto services = shell::arg_state<WirelessServices>(call);
    if (!services) return;
    auto kind = shell::arg_string(call, "kind");
    if (!kind) return;
    // The closure owns copies of what it needs and does not refer to call.
    tasks::run_job(
        call, shell::Holds::Nothing,
        [services, kind = std::move(*kind)] {
            auto session = services->radios();
            return radio_info_job(*session.frame, *session.radios, kind);
        },
        radio_info_json);
}

void radio_set_command(shell::Call& call) {
    auto services = shell::arg_state<WirelessServices>(call);
    if (!services) return;
    auto kind = shell::arg_string(call, "kind");
    if (!kind) return;
    const auto on = shell::arg_bool(call, "on");
    // Tests whether the argument was obtained, not its value: an on of false passes and switches
    // to the job with false.
    if (!on) return;
    tasks::run_job(call, shell::Holds::Nothing, [services, app = call.app, kind = std::move(*kind), on = *on] {
        auto session = services->radios();
        return radio_set_job(*session.frame, session.radios, *app, kind, on);
    });
}

void bluetooth_list_command(shell::Call& call) {
    auto services = shell::arg_state<WirelessServices>(call);
    if (!services) return;
    const auto discover = shell::arg_bool(call, "discover");
    if (!discover) return;
    tasks::run_job(
        call, shell::Holds::BluetoothService,
        [services, discover = *discover] {
            // Session members are destroyed in reverse order, devices before frame; BluezDevices
            // keeps a reference to its frame, so that order matters.
            auto session = services->bluetooth(discover);
            return bluetooth_list_job(*session.frame, *session.devices, discover);
        },
        serialize_bluetooth_devices);
}

void bluetooth_pair_command(shell::Call& call) {
    auto services = shell::arg_state<WirelessServices>(call);
    if (!services) return;
    auto key = shell::arg_string(call, "key");
    if (!key) return;
    const auto le = shell::arg_bool(call, "le");
    if (!le) return;
    const auto pair = shell::arg_bool(call, "pair");
    if (!pair) return;
    tasks::run_job(call, shell::Holds::BluetoothService,
                   [services, app = call.app, key = std::move(*key), le = *le, pair = *pair] {
                       // The session's discover flag is false here, as this command takes no such
                       // argument.
                       auto session = services->bluetooth(false);
                       return bluetooth_pair_job(*session.frame, *session.devices, *app, key, le, pair);
                   });
}

}  // namespace orvel::wireless
