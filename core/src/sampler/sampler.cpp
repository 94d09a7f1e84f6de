/*
 * Measures once a second and emits the result. new_sampler takes the starting values, then
 * sampler_loop waits for each deadline, has take_sample fill the readings, adds the fps and ping
 * state and emits the payload. CPU usage and Wi-Fi rates are differences between passes, so the
 * Sampler carries the previous counters and their time from one pass to the next.
 */
#include "sampler/sampler.hpp"

#include <algorithm>

#include "state/settings.hpp"

namespace orvel {

Sampler::~Sampler() {
    // A moved-from Sampler has a null pdh and skips this, so the query is closed only by the
    // object that now owns it.
    if (services.pdh) close_gpu_load(gpu_load, *services.pdh);
}

Sampler new_sampler(SamplerServices services) {
    Sampler s;
    s.services = std::move(services);
    auto& sv = s.services;
    // The order matters: the first pass measures against these starting values.
    sample_gpu_load(s.gpu_load, *sv.pdh, sv.now());
    sv.reader->refresh_cpu_usage();
    s.probe = probe_hardware(*sv.reader, sv.wmi.get(), sv.dxgi.get(), std::move(sv.temperatures));
    sv.network->refresh();
    collect_wifi_counters(*sv.network, *sv.iphlp, s.wifi_counters);
    s.last_sample_at = sv.now();
    return s;
}

namespace {

// Whole seconds and the remainder are converted apart: 2,500,000,000 ns gives 2 + 0.5. A clock
// that has not advanced gives 0, for which wifi_rates returns nothing.
double seconds_between(SteadyClock::time_point from, SteadyClock::time_point to) {
    if (to <= from) return 0;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

float clamp_percent(float v) {
    // A NaN passes unchanged and is written as null.
    if (v < 0) return 0;
    if (v > 100) return 100;
    return v;
}

}  // namespace

void take_sample(Sampler& s, std::uint8_t inspected, Readings& out) {
    auto& sv = s.services;
    sv.reader->refresh_cpu_usage();
    sv.reader->refresh_memory();
    sv.network->refresh();
    const auto now = sv.now();
    collect_wifi_counters(*sv.network, *sv.iphlp, s.fresh);
    const double elapsed = seconds_between(s.last_sample_at, now);
    out.wifi = wifi_rates(s.wifi_counters, s.fresh, elapsed);
    // This pass's counters become the next pass's baseline, and the old set's storage is kept for
    // refilling.
    std::swap(s.wifi_counters, s.fresh);
    s.last_sample_at = now;

    out.gpu = sample_gpu_load(s.gpu_load, *sv.pdh, sv.now());
    std::optional<std::uint64_t> vram_in_use;
    // Read only while the graphics sensor is inspected; otherwise the value stays empty.
    if (inspected == kInspectGraphics) vram_in_use = dedicated_vram_usage(s.gpu_load, *sv.pdh);
    refresh_hardware(s.probe, *sv.reader, sv.kmt.get(), s.gpu_load.busiest_engine(), vram_in_use, inspected);

    out.cpu = clamp_percent(sv.reader->global_cpu_usage());
    out.totalBytes = sv.reader->total_memory();
    out.availableBytes = sv.reader->available_memory();
    out.ramBytes = out.totalBytes - out.availableBytes;
    out.hardware = s.probe.info;
}

// Served at 10.3, a deadline of 10.0 is followed by 11.0, so small delays don't add up. Served at
// 12.4, it is followed by 13.4.
SteadyClock::time_point next_deadline(SteadyClock::time_point deadline, SteadyClock::time_point now) {
    deadline += std::chrono::seconds(1);
    if (deadline <= now) deadline = now + std::chrono::seconds(1);
    return deadline;
}

void sampler_loop(shell::Emitter& app, State& state, SamplerServices services, const SleepUntil& sleep_until) {
    Sampler s = new_sampler(std::move(services));
    auto clock = s.services.now;
    Readings readings;
    PingStats ping;
    ping.endpoint.reserve(16);
    std::string payload;
    payload.reserve(2048);

    auto deadline = clock() + std::chrono::seconds(1);
    // Checked once per turn, so a quit set during the wait still lets that turn's sample go out.
    while (!state.quit.load()) {
        if (clock() < deadline) sleep_until(deadline);
        take_sample(s, state.inspected_sensor.load(), readings);
        // The temporary from lock() ends with the statement, so it is not held while the payload
        // is built and emitted.
        const FrameStats fps = *state.fps.lock();
        ping = *state.ping.lock();  // reuses the endpoint text's storage
        sample_event_payload(payload, readings, fps, ping);
        app.emit(kSampleEvent, payload);  // a failed emit is dropped; the next second emits again
        save_settings_if_dirty(state);
        deadline = next_deadline(deadline, clock());
    }
}

}  // namespace orvel
