// Performance counters in the terms the graphics-load reading is written in: a query, a counter
// added by its English path, collections, the formatted array of (instance name, status, value)
// items and the single formatted value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvel::pdh {

using Status = std::uint32_t;
inline constexpr Status kOk = 0;
inline constexpr Status kMoreData = 0x800007D2;
inline constexpr Status kNoData = 0x800007D5;
inline constexpr Status kInvalidHandle = 0xC0000BBC;
inline constexpr Status kCstatusNoInstance = 0x800007D1;
inline constexpr Status kCstatusNoObject = 0xC0000BB8;

inline constexpr std::uint32_t kCstatusValidData = 0;
inline constexpr std::uint32_t kCstatusNewData = 1;

inline constexpr std::uint32_t kFmtDouble = 0x00000200;
inline constexpr std::uint32_t kFmtLarge = 0x00000400;

using QueryHandle = std::uintptr_t;
using CounterHandle = std::uintptr_t;

inline constexpr std::string_view kEngineUtilization = "\\GPU Engine(*)\\Utilization Percentage";

struct CounterValue {
    std::uint32_t CStatus = 0;
    union {
        std::int64_t largeValue;
        double doubleValue;
    };
    CounterValue() : largeValue(0) {}
};

// One item of the formatted array: 24 bytes, the name stored inside the same buffer.
struct CounterValueItem {
    const char16_t* szName;
    CounterValue FmtValue;
};
static_assert(sizeof(CounterValueItem) == 24);

class Api {
public:
    virtual ~Api() = default;
    virtual Status open_query(QueryHandle* query) = 0;
    virtual Status add_english_counter(QueryHandle query, std::string_view path, CounterHandle* counter) = 0;
    virtual Status collect_query_data(QueryHandle query) = 0;
    // With buffer null (or too small): kMoreData and the size needed. Otherwise fills the items
    // followed by their names.
    virtual Status get_formatted_counter_array(CounterHandle counter, std::uint32_t format, std::uint32_t* size,
                                               std::uint32_t* count, void* buffer) = 0;
    virtual Status get_formatted_counter_value(CounterHandle counter, std::uint32_t format, CounterValue* value) = 0;
    virtual Status close_query(QueryHandle query) = 0;
};

// An instance as a backend hands it to pack_counter_items.
struct Instance {
    std::u16string_view name;
    std::uint32_t status = kCstatusValidData;
    double value = 0;
};

// Bytes the formatted array of `items` takes.
std::uint32_t packed_size(std::span<const Instance> items);
// Writes the formatted array as the array call does: sizing when `buffer` is null or `*size` is
// too small (kMoreData, `*size` set), else the items and their names (kOk, `*count` set).
Status pack_counter_items(std::span<const Instance> items, std::uint32_t* size, std::uint32_t* count, void* buffer);

}  // namespace orvel::pdh
