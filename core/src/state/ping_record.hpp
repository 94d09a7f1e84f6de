// The latency probe's record, which State holds and the sample carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvel {

// Latency snapshot over the last probes to one endpoint. The default value is the reset value.
struct PingStats {
    std::string endpoint;  // empty before the first probe and after a reset
    std::optional<std::uint32_t> ms;
    std::optional<double> average;
    std::optional<double> jitter;
    std::optional<double> loss;
    std::uint64_t sent = 0;
};

}  // namespace orvel
