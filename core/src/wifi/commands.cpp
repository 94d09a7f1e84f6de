/*
 * Turns the two Wi-Fi shell commands into background jobs. Each reads its arguments in turn and
 * returns at the first one it cannot get, so a job starts only with a full set.
 */
#include "wifi/commands.hpp"

#include "shell/args.hpp"
#include "tasks/job.hpp"
#include "wifi/wifi.hpp"

namespace orvel::wifi {

void wifi_list_command(shell::Call& call) {
    auto services = shell::arg_state<WifiServices>(call);
    if (!services) return;
    const auto rescan = shell::arg_bool(call, "rescan");
    if (!rescan) return;
    tasks::run_job(
        call, shell::Holds::WifiService,
        [services, rescan = *rescan] { return wifi_list_job(*services->wlan(), rescan); }, serialize_wifi_adapters);
}

void wifi_action_command(shell::Call& call) {
    auto services = shell::arg_state<WifiServices>(call);
    if (!services) return;
    auto adapter = shell::arg_string(call, "adapter");
    if (!adapter) return;
    auto profile = shell::arg_string_or_null(call, "profile");  // absent reads as null
    if (!profile) return;
    const auto disconnect = shell::arg_bool(call, "disconnect");
    if (!disconnect) return;
    // Both strings are moved out of their optionals, so neither may be read here afterwards.
    tasks::run_job(call, shell::Holds::WifiService,
                   [services, adapter = std::move(*adapter), profile = std::move(*profile), disconnect = *disconnect] {
                       return wifi_action_job(*services->wlan(), adapter, profile, disconnect);
                   });
}

}  // namespace orvel::wifi
