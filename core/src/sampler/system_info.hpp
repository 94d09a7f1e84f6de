// The system-information reader and the network-interface services the sampler measures with.
// The Linux backends read /proc and /sys below a root path; tests give fakes or fixture trees.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvel {

struct Processor {
    std::string brand;
    std::uint64_t mhz = 0;
};

class SystemReader {
public:
    virtual ~SystemReader() = default;
    // Global processor usage since the previous refresh.
    virtual void refresh_cpu_usage() = 0;
    virtual void refresh_memory() = 0;
    virtual void refresh_cpu_frequency() = 0;

    virtual float global_cpu_usage() const = 0;  // percent; NaN before two refreshes
    virtual std::span<const Processor> processors() const = 0;
    virtual std::optional<std::uint64_t> physical_core_count() const = 0;
    virtual std::uint64_t total_memory() const = 0;      // bytes
    virtual std::uint64_t available_memory() const = 0;  // bytes
};

// One network interface of the list: its alias and cumulative byte counts.
struct NetworkEntry {
    std::string_view alias;
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

class NetworkList {
public:
    virtual ~NetworkList() = default;
    // Re-reads the interfaces; those no longer present leave the list.
    virtual void refresh() = 0;
    virtual std::size_t size() const = 0;
    virtual NetworkEntry at(std::size_t i) const = 0;
};

// The interface table in the IP Helper's terms: alias to LUID, and the row of a LUID.
namespace iphlp {

inline constexpr std::uint32_t kNoError = 0;
inline constexpr std::uint32_t kErrorNotFound = 1168;
inline constexpr std::uint32_t kIfTypeIeee80211 = 71;
inline constexpr std::uint32_t kIfOperStatusUp = 1;
inline constexpr std::uint32_t kIfOperStatusDown = 2;

struct IfRow2 {
    std::uint64_t InterfaceLuid = 0;
    std::uint32_t Type = 0;
    bool HardwareInterface = false;  // the bit of InterfaceAndOperStatusFlags
    std::uint32_t OperStatus = 0;
    std::uint64_t InOctets = 0;
    std::uint64_t OutOctets = 0;
};

class Api {
public:
    virtual ~Api() = default;
    virtual std::uint32_t convert_interface_alias_to_luid(std::string_view alias, std::uint64_t* luid) = 0;
    virtual std::uint32_t get_if_entry2(IfRow2* row) = 0;  // row->InterfaceLuid is the input
};

}  // namespace iphlp

}  // namespace orvel
