/*
 * Sums utilisation per engine, reports the load of the busiest one, and reads the dedicated memory
 * in use on its adapter. sample_gpu_load keeps one query open between calls: the call that opens
 * it yields no value, and later ones collect, sum through add_engine_value and choose with
 * busiest_sum. The choice stays in the sampler for dedicated_vram_usage, which gives nothing
 * unless the latest sample found an engine.
 */
#include "sampler/gpu_load.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvel {

// For example, "pid_1_luid_0x00000000_0x0000ABCD_phys_0_eng_3_engtype_3D" gives
// "0x00000000_0x0000ABCD_phys_0_eng_3". The result points into the caller's text.
std::optional<std::string_view> engine_key(std::string_view instance) {
    constexpr std::string_view luid = "_luid_", engtype = "_engtype_";
    auto at = instance.find(luid);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = instance.substr(at + luid.size());
    auto end = rest.find(engtype);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view key = rest.substr(0, end);
    if (key.find("_eng_") == std::string_view::npos) return std::nullopt;
    return key;
}

std::string_view engine_key_text(const pdh::EngineKey& key, char (&buf)[64]) {
    const int n = std::snprintf(buf, sizeof buf, "0x%08X_0x%08X_phys_%u_eng_%u", key.luid_high, key.luid_low,
                                key.physical, key.engine);
    return std::string_view(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void add_engine_value(GpuLoadSampler& s, const pdh::EngineKey& key, double value) {
    for (std::size_t i = 0; i < s.sums_used; ++i) {
        if (s.sums[i].key == key) {
            s.sums[i].sum += value;
            return;
        }
    }
    // Entries past sums_used are left over from earlier passes and are overwritten, so the vector
    // grows only when a pass meets more engines than any before it.
    if (s.sums_used == s.sums.size()) s.sums.emplace_back();
    s.sums[s.sums_used++] = {key, value};
}

const GpuLoadSampler::EngineSum* busiest_sum(const GpuLoadSampler& s) {
    const GpuLoadSampler::EngineSum* best = nullptr;
    char a[64], b[64];
    for (std::size_t i = 0; i < s.sums_used; ++i) {
        const auto& e = s.sums[i];
        // Comparing the texts on a tie makes the choice independent of the order of the instances.
        // Both texts are needed at once, hence two buffers.
        if (!best || e.sum > best->sum || (e.sum == best->sum && engine_key_text(e.key, a) > engine_key_text(best->key, b)))
            best = &e;
    }
    return best;
}

namespace {

void close_query(GpuLoadSampler& s, pdh::Api& api) {
    api.close_query(s.query->query);
    s.query.reset();
}

// Opens the query and takes its starting collection. Never gives a value itself.
void try_open(GpuLoadSampler& s, pdh::Api& api, SteadyClock::time_point now) {
    if (s.retry_at && now < *s.retry_at) return;
    // Set before the attempt, so a failure at any step below waits out the interval. It also holds
    // after a success: a query lost 5 seconds after opening is reopened no sooner than 10 seconds
    // later.
    s.retry_at = now + kQueryRetryInterval;
    pdh::QueryHandle q = 0;
    if (api.open_query(&q) != pdh::kOk) return;
    pdh::CounterHandle c = 0;
    if (api.add_engine_counter(q, &c) != pdh::kOk || api.collect_query_data(q) != pdh::kOk) {
        api.close_query(q);
        return;
    }
    s.query = GpuLoadSampler::Query{.query = q, .counter = c};
}

}  // namespace

std::optional<double> sample_gpu_load(GpuLoadSampler& s, pdh::Api& api, SteadyClock::time_point now) {
    // Cleared first, so that no early return leaves an engine from an earlier sample for
    // dedicated_vram_usage.
    s.has_busiest = false;
    if (!s.query) {
        try_open(s, api, now);
        return std::nullopt;
    }
    if (api.collect_query_data(s.query->query) != pdh::kOk) {
        // Dropping the query sends the next call through try_open again.
        close_query(s, api);
        return std::nullopt;
    }

    std::span<const pdh::EngineInstance> instances;
    if (api.get_engine_instances(s.query->counter, &instances) != pdh::kOk) return std::nullopt;
    s.sums_used = 0;
    for (const pdh::EngineInstance& in : instances) {
        if (in.CStatus != pdh::kCstatusValidData && in.CStatus != pdh::kCstatusNewData) continue;
        // A single NaN or infinity would spoil the whole sum of its engine.
        if (!std::isfinite(in.value) || in.value < 0) continue;
        add_engine_value(s, in.key, in.value);
    }
    const auto* best = busiest_sum(s);
    if (!best) return std::nullopt;
    char text[64];
    s.busiest.assign(engine_key_text(best->key, text));  // capacity kept: no allocation once warm
    s.busiest_key = best->key;
    s.has_busiest = true;
    // The sum over several processes can pass 100: 70 and 45 make 115, reported as 100.
    return std::clamp(best->sum, 0.0, 100.0);
}

std::optional<std::uint64_t> dedicated_vram_usage(GpuLoadSampler& s, pdh::Api& api) {
    if (!s.has_busiest) return std::nullopt;
    pdh::QueryHandle q = 0;
    if (api.open_query(&q) != pdh::kOk) return std::nullopt;
    pdh::CounterHandle c = 0;
    pdh::CounterValue v;
    // The steps run in this order and stop at the first failure; each failure still closes the
    // query.
    if (api.add_dedicated_usage_counter(q, s.busiest_key, &c) != pdh::kOk || api.collect_query_data(q) != pdh::kOk ||
        api.get_formatted_counter_value(c, &v) != pdh::kOk || v.CStatus > 1) {
        api.close_query(q);
        return std::nullopt;
    }
    api.close_query(q);
    // A negative value would turn into a huge one in the unsigned cast.
    if (v.largeValue < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v.largeValue);
}

void close_gpu_load(GpuLoadSampler& s, pdh::Api& api) {
    if (s.query) close_query(s, api);
}

}  // namespace orvel
