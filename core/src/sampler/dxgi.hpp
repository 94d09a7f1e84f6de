// Graphics adapters and their kernel performance figures in the terms the hardware probe is
// written in: the adapter enumeration with its description record, and the adapter queries.
#pragma once

#include <cstdint>

namespace orvel {

namespace dxgi {

using Result = std::int32_t;  // negative on failure
inline constexpr Result kOk = 0;
inline constexpr Result kErrorNotFound = static_cast<Result>(0x887A0002);
inline constexpr std::uint32_t kAdapterFlagSoftware = 2;

struct AdapterDesc1 {
    char16_t Description[128]{};
    std::uint64_t DedicatedVideoMemory = 0;
    std::uint32_t AdapterLuidLowPart = 0;
    std::int32_t AdapterLuidHighPart = 0;
    std::uint32_t Flags = 0;
};

class Factory {
public:
    virtual ~Factory() = default;
    // EnumAdapters1: kErrorNotFound past the last adapter.
    virtual Result enum_adapters1(std::uint32_t index) = 0;
    // GetDesc1 of the adapter at `index`.
    virtual Result get_desc1(std::uint32_t index, AdapterDesc1* desc) = 0;
};

}  // namespace dxgi

namespace d3dkmt {

using Status = std::int32_t;  // negative on failure
using Handle = std::uint32_t;
inline constexpr Status kSuccess = 0;
inline constexpr Status kUnsuccessful = static_cast<Status>(0xC0000001);

inline constexpr std::uint32_t kQueryNodePerfData = 61;
inline constexpr std::uint32_t kQueryAdapterPerfData = 62;
inline constexpr std::uint32_t kAdapterPerfDataSize = 64;
inline constexpr std::uint32_t kNodePerfDataSize = 56;
// Offsets inside the two records.
inline constexpr std::uint32_t kAdapterPerfTemperature = 56;  // u32, tenths of a degree Celsius
inline constexpr std::uint32_t kNodePerfNodeOrdinal = 0;
inline constexpr std::uint32_t kNodePerfPhysicalAdapterIndex = 4;
inline constexpr std::uint32_t kNodePerfFrequency = 8;  // u64, Hz

class Api {
public:
    virtual ~Api() = default;
    virtual Status open_adapter_from_luid(std::uint64_t luid, Handle* adapter) = 0;
    virtual Status query_adapter_info(Handle adapter, std::uint32_t type, void* data, std::uint32_t size) = 0;
    virtual Status close_adapter(Handle adapter) = 0;
};

}  // namespace d3dkmt

}  // namespace orvel
