// The once-per-second sampler that emits `orvel-sample`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "state/state.hpp"
#include "sampler/dxgi.hpp"
#include "sampler/gpu_load.hpp"
#include "sampler/hardware.hpp"
#include "sampler/pdh.hpp"
#include "sampler/sample.hpp"
#include "sampler/system_info.hpp"
#include "sampler/wifi.hpp"
#include "sampler/wmi.hpp"
#include "shell/shell.hpp"

namespace orvel {

// The services one sampler measures with. `dxgi` is null when no adapter factory could be made.
struct SamplerServices {
    std::unique_ptr<SystemReader> reader;
    std::unique_ptr<NetworkList> network;
    std::unique_ptr<iphlp::Api> iphlp;
    std::unique_ptr<pdh::Api> pdh;
    std::unique_ptr<wmi::Client> wmi;
    std::unique_ptr<Temperatures> temperatures;  // the platform's own; null: through `wmi`
    std::unique_ptr<dxgi::Factory> dxgi;
    std::unique_ptr<d3dkmt::Api> kmt;
    std::function<SteadyClock::time_point()> now = [] { return SteadyClock::now(); };
};

// All measuring state; only the sampler thread touches it.
struct Sampler {
    SamplerServices services;
    HardwareProbe probe;
    GpuLoadSampler gpu_load;
    SteadyClock::time_point last_sample_at;
    WifiCounters wifi_counters;
    WifiCounters fresh;  // scratch for the next pass's counters

    Sampler() = default;
    Sampler(Sampler&&) = default;
    Sampler& operator=(Sampler&&) = default;
    ~Sampler();
};

Sampler new_sampler(SamplerServices services);
// One measuring pass into `out` (reused, so that a steady pass allocates nothing).
void take_sample(Sampler& s, std::uint8_t inspected, Readings& out);

// The deadline after one that has just been served: one second on, or one second after `now`
// when that is not later than `now` (missed seconds are never caught up).
SteadyClock::time_point next_deadline(SteadyClock::time_point deadline, SteadyClock::time_point now);

// Waits until a point in time; the loop's only way of sleeping, so that tests can drive it.
using SleepUntil = std::function<void(SteadyClock::time_point)>;

void sampler_loop(shell::Emitter& app, State& state, SamplerServices services, const SleepUntil& sleep_until);

}  // namespace orvel
