// The busiest graphics engine's load, from the per-process engine utilisation counter, and the
// dedicated video memory in use on that engine's adapter.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sampler/pdh.hpp"

namespace orvel {

using SteadyClock = std::chrono::steady_clock;

// Failed opens are retried no sooner than this.
inline constexpr std::chrono::seconds kQueryRetryInterval{15};

struct GpuLoadSampler {
    struct Query {
        std::vector<std::uint64_t> items;  // the formatted array, reused and only resized
        pdh::QueryHandle query = 0;
        pdh::CounterHandle counter = 0;
    };
    struct EngineSum {
        std::string key;
        double sum = 0;
    };

    std::optional<Query> query;
    std::optional<SteadyClock::time_point> retry_at;

    std::optional<std::string_view> busiest_engine() const {
        return has_busiest ? std::optional<std::string_view>(busiest) : std::nullopt;
    }

    // Storage kept between calls so that a steady pass allocates nothing.
    bool has_busiest = false;
    std::string busiest;
    std::vector<EngineSum> sums;
    std::size_t sums_used = 0;
    std::string name;
    std::string path;
};

// The engine key of a counter instance name: the text between the first "_luid_" and the first
// "_engtype_" after it, when that text contains "_eng_".
std::optional<std::string_view> engine_key(std::string_view instance);

// Adds `value` to the sum of `key`.
void add_engine_value(GpuLoadSampler& s, std::string_view key, double value);
// The greatest sum (ties to the byte-wise greater key); nullptr when there are none.
const GpuLoadSampler::EngineSum* busiest_sum(const GpuLoadSampler& s);

std::optional<double> sample_gpu_load(GpuLoadSampler& s, pdh::Api& api, SteadyClock::time_point now);
std::optional<std::uint64_t> dedicated_vram_usage(GpuLoadSampler& s, pdh::Api& api);
// Closes an open query (when the sampler ends).
void close_gpu_load(GpuLoadSampler& s, pdh::Api& api);

}  // namespace orvel
