// Performance counters in the terms the graphics-load reading is written in: a query, its two
// counters (engine utilisation, an adapter's dedicated memory in use), collections, the engine
// counter's instances and the single formatted value. The instances come with their names taken
// apart (EngineKey), as plain values; engine_key() in gpu_load.hpp is the rule that takes a
// Windows instance name apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvel::pdh {

using Status = std::uint32_t;
inline constexpr Status kOk = 0;
inline constexpr Status kNoData = 0x800007D5;
inline constexpr Status kInvalidHandle = 0xC0000BBC;
inline constexpr Status kCstatusNoInstance = 0x800007D1;
inline constexpr Status kCstatusNoObject = 0xC0000BB8;

inline constexpr std::uint32_t kCstatusValidData = 0;
inline constexpr std::uint32_t kCstatusNewData = 1;

using QueryHandle = std::uintptr_t;
using CounterHandle = std::uintptr_t;

struct CounterValue {
    std::uint32_t CStatus = 0;
    std::int64_t largeValue = 0;
};

// One graphics engine: the adapter's LUID, the physical adapter and the engine index.
struct EngineKey {
    std::uint32_t luid_high = 0;
    std::uint32_t luid_low = 0;
    std::uint32_t physical = 0;
    std::uint32_t engine = 0;
    friend bool operator==(const EngineKey&, const EngineKey&) = default;
};

// One instance of "\GPU Engine(*)\Utilization Percentage": a process on an engine.
struct EngineInstance {
    EngineKey key;
    std::uint32_t CStatus = kCstatusValidData;
    double value = 0;  // percent
};

class Api {
public:
    virtual ~Api() = default;
    virtual Status open_query(QueryHandle* query) = 0;
    // "\GPU Engine(*)\Utilization Percentage"
    virtual Status add_engine_counter(QueryHandle query, CounterHandle* counter) = 0;
    // "\GPU Adapter Memory(luid_<high>_<low>_phys_<physical>)\Dedicated Usage"
    virtual Status add_dedicated_usage_counter(QueryHandle query, const EngineKey& adapter, CounterHandle* counter) = 0;
    virtual Status collect_query_data(QueryHandle query) = 0;
    // The engine counter's instances of the last collection; valid until the next call.
    virtual Status get_engine_instances(CounterHandle counter, std::span<const EngineInstance>* instances) = 0;
    virtual Status get_formatted_counter_value(CounterHandle counter, CounterValue* value) = 0;
    virtual Status close_query(QueryHandle query) = 0;
};

}  // namespace orvel::pdh
