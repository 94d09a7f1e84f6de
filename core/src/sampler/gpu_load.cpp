#include "util/utf8.hpp"
#include "sampler/gpu_load.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel {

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

void add_engine_value(GpuLoadSampler& s, std::string_view key, double value) {
    for (std::size_t i = 0; i < s.sums_used; ++i) {
        if (s.sums[i].key == key) {
            s.sums[i].sum += value;
            return;
        }
    }
    if (s.sums_used == s.sums.size()) s.sums.emplace_back();
    GpuLoadSampler::EngineSum& e = s.sums[s.sums_used++];
    e.key.assign(key);
    e.sum = value;
}

const GpuLoadSampler::EngineSum* busiest_sum(const GpuLoadSampler& s) {
    const GpuLoadSampler::EngineSum* best = nullptr;
    for (std::size_t i = 0; i < s.sums_used; ++i) {
        const auto& e = s.sums[i];
        if (!best || e.sum > best->sum || (e.sum == best->sum && e.key > best->key)) best = &e;
    }
    return best;
}

namespace {

void close_query(GpuLoadSampler& s, pdh::Api& api) {
    api.close_query(s.query->query);
    s.query.reset();  // frees the item buffer with the query
}

// Opens the query and takes its starting collection. Never gives a value itself.
void try_open(GpuLoadSampler& s, pdh::Api& api, SteadyClock::time_point now) {
    if (s.retry_at && now < *s.retry_at) return;
    s.retry_at = now + kQueryRetryInterval;
    pdh::QueryHandle q = 0;
    if (api.open_query(&q) != pdh::kOk) return;
    pdh::CounterHandle c = 0;
    if (api.add_english_counter(q, pdh::kEngineUtilization, &c) != pdh::kOk || api.collect_query_data(q) != pdh::kOk) {
        api.close_query(q);
        return;
    }
    s.query = GpuLoadSampler::Query{.items = {}, .query = q, .counter = c};
}

// The item's name, when the address it holds lies inside the buffer and a NUL ends it there.
std::optional<std::u16string_view> item_name(const unsigned char* base, std::size_t bytes, std::uintptr_t addr) {
    const auto begin = reinterpret_cast<std::uintptr_t>(base);
    if (addr < begin || addr >= begin + bytes || addr % 2 != 0 || begin + bytes - addr < 2) return std::nullopt;
    const std::size_t offset = addr - begin;
    const std::size_t max_units = (bytes - offset) / 2;
    for (std::size_t n = 0; n < max_units; ++n) {
        char16_t u;
        std::memcpy(&u, base + offset + n * 2, sizeof u);
        if (u == 0) return std::u16string_view(reinterpret_cast<const char16_t*>(base + offset), n);
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> sample_gpu_load(GpuLoadSampler& s, pdh::Api& api, SteadyClock::time_point now) {
    s.has_busiest = false;
    if (!s.query) {
        try_open(s, api, now);
        return std::nullopt;
    }
    if (api.collect_query_data(s.query->query) != pdh::kOk) {
        close_query(s, api);
        return std::nullopt;
    }

    auto& q = *s.query;
    std::uint32_t size = 0, count = 0;
    if (api.get_formatted_counter_array(q.counter, pdh::kFmtDouble, &size, &count, nullptr) != pdh::kMoreData ||
        size == 0)
        return std::nullopt;
    q.items.resize((size + 7) / 8);
    if (api.get_formatted_counter_array(q.counter, pdh::kFmtDouble, &size, &count, q.items.data()) != pdh::kOk)
        return std::nullopt;
    if (q.items.size() / 3 < count) return std::nullopt;

    const auto* base = reinterpret_cast<const unsigned char*>(q.items.data());
    const std::size_t bytes = q.items.size() * sizeof(std::uint64_t);
    s.sums_used = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        pdh::CounterValueItem item;
        std::memcpy(&item, base + k * sizeof item, sizeof item);
        if (item.FmtValue.CStatus != pdh::kCstatusValidData && item.FmtValue.CStatus != pdh::kCstatusNewData) continue;
        auto name = item_name(base, bytes, reinterpret_cast<std::uintptr_t>(item.szName));
        if (!name) continue;
        const double value = item.FmtValue.doubleValue;
        if (!std::isfinite(value) || value < 0) continue;
        s.name.clear();
        append_utf8(s.name, *name);
        auto key = engine_key(s.name);
        if (!key) continue;
        add_engine_value(s, *key, value);
    }
    const auto* best = busiest_sum(s);
    if (!best) return std::nullopt;
    s.busiest.assign(best->key);
    s.has_busiest = true;
    return std::clamp(best->sum, 0.0, 100.0);
}

std::optional<std::uint64_t> dedicated_vram_usage(GpuLoadSampler& s, pdh::Api& api) {
    if (!s.has_busiest) return std::nullopt;
    auto cut = s.busiest.find("_eng_");
    if (cut == std::string::npos) return std::nullopt;
    s.path.assign("\\GPU Adapter Memory(luid_");
    s.path.append(s.busiest, 0, cut);
    s.path.append(")\\Dedicated Usage");

    pdh::QueryHandle q = 0;
    if (api.open_query(&q) != pdh::kOk) return std::nullopt;
    pdh::CounterHandle c = 0;
    pdh::CounterValue v;
    if (api.add_english_counter(q, s.path, &c) != pdh::kOk || api.collect_query_data(q) != pdh::kOk ||
        api.get_formatted_counter_value(c, pdh::kFmtLarge, &v) != pdh::kOk || v.CStatus > 1) {
        api.close_query(q);
        return std::nullopt;
    }
    api.close_query(q);
    if (v.largeValue < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v.largeValue);
}

void close_gpu_load(GpuLoadSampler& s, pdh::Api& api) {
    if (s.query) close_query(s, api);
}

}  // namespace orvel
