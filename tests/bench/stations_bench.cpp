// The Wi-Fi and Bluetooth listings through their real backends, against whatever services the
// system bus offers (scripts/bench-stations.py points it at mocked ones on a private bus).
#include <benchmark/benchmark.h>

#include <variant>

#include "tasks/linux/dbus_frame.hpp"
#include "wifi/linux/networkmanager.hpp"
#include "wifi/wifi.hpp"
#include "wireless/bluetooth.hpp"
#include "wireless/linux/bluez.hpp"

namespace orvel {
namespace {

void BM_WifiList(benchmark::State& state) {
    // Built once outside the loop, so its construction is not timed, unlike the frame and backend
    // of the Bluetooth benchmark.
    wifi::NetworkManagerWlan wlan;
    std::size_t networks = 0;
    for (auto _ : state) {
        auto outcome = wifi::wifi_list_job(wlan, false);
        if (auto* message = std::get_if<tasks::Message>(&outcome)) {
            state.SkipWithError(message->text.c_str());
            // SkipWithError does not leave the loop by itself, so the break is needed before the
            // outcome is read as a list.
            break;
        }
        // Counts only the first entry's networks; an empty outcome counts as 0.
        networks = std::get<0>(outcome).empty() ? 0 : std::get<0>(outcome)[0].networks.size();
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["networks"] = static_cast<double>(networks);
}
BENCHMARK(BM_WifiList)->Unit(benchmark::kMillisecond);

void BM_BluetoothList(benchmark::State& state) {
    std::size_t devices = 0;
    for (auto _ : state) {
        // Frame and backend are new in each pass because BluezDevices keeps its snapshot's failure
        // for later queries. The frame comes first, as `bluez` refers to it and must be destroyed
        // before it.
        tasks::DbusFrame frame;
        wireless::BluezDevices bluez(frame);
        auto outcome = wireless::bluetooth_list_job(frame, bluez, false);
        if (auto* message = std::get_if<tasks::Message>(&outcome)) {
            state.SkipWithError(message->text.c_str());
            break;
        }
        devices = std::get<0>(outcome).size();
        benchmark::DoNotOptimize(outcome);
    }
    // The figure from the last completed pass, or 0 if the first one failed.
    state.counters["devices"] = static_cast<double>(devices);
}
BENCHMARK(BM_BluetoothList)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel

BENCHMARK_MAIN();
