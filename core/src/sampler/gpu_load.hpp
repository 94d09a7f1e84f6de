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
        pdh::QueryHandle query = 0;
        pdh::CounterHandle counter = 0;
    };
    struct EngineSum {
        pdh::EngineKey key;
        double sum = 0;
    };

    std::optional<Query> query;
    std::optional<SteadyClock::time_point> retry_at;

    // The busiest engine's key in the counter's own form ("0x..._0x..._phys_0_eng_3").
    std::optional<std::string_view> busiest_engine() const {
        return has_busiest ? std::optional<std::string_view>(busiest) : std::nullopt;
    }

    // Storage kept between calls so that a steady pass allocates nothing.
    bool has_busiest = false;
    pdh::EngineKey busiest_key;
    std::string busiest;
    std::vector<EngineSum> sums;
    std::size_t sums_used = 0;
};

// The engine key of a counter instance name: the text between the first "_luid_" and the first
// "_engtype_" after it, when that text contains "_eng_". The rule by which a Windows instance name
// is taken apart; the counters here hand the key over already parsed.
std::optional<std::string_view> engine_key(std::string_view instance);

// `key` as the counter names it: both LUID parts as 0x and eight upper-case hex digits.
std::string_view engine_key_text(const pdh::EngineKey& key, char (&buf)[64]);

// Adds `value` to the sum of `key`.
void add_engine_value(GpuLoadSampler& s, const pdh::EngineKey& key, double value);
// The greatest sum (ties to the key whose text is byte-wise greater); nullptr when there are none.
const GpuLoadSampler::EngineSum* busiest_sum(const GpuLoadSampler& s);

std::optional<double> sample_gpu_load(GpuLoadSampler& s, pdh::Api& api, SteadyClock::time_point now);
std::optional<std::uint64_t> dedicated_vram_usage(GpuLoadSampler& s, pdh::Api& api);
// Closes an open query (when the sampler ends).
void close_gpu_load(GpuLoadSampler& s, pdh::Api& api);

}  // namespace orvel
