// The once-per-second sample and its JSON form, the payload of `orvel-sample`.
#pragma once

#include <optional>
#include <string>

#include "state/state.hpp"
#include "sampler/hardware_info.hpp"
#include "util/json_writer.hpp"

namespace orvel {

inline constexpr const char* kSampleEvent = "orvel-sample";

// Bytes per second over the counted Wi-Fi interfaces.
struct LinkRates {
    double rx = 0;
    double tx = 0;
};

// What one measuring pass gives.
struct Readings {
    float cpu = 0;
    std::optional<double> gpu;
    std::uint64_t ramBytes = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;
    HardwareInfo hardware;
    std::optional<LinkRates> wifi;
};

void serialize_link_rates(const LinkRates& rates, json::Writer& w);
// The readings' keys, written into an object that the caller has opened.
void serialize_readings(const Readings& r, json::Writer& w);
// The whole sample as one compact object, written into `out` (cleared first, capacity reused).
void sample_event_payload(std::string& out, const Readings& r, const FrameStats& fps, const PingStats& ping);

}  // namespace orvel
