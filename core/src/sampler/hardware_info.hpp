// The hardware description carried by every sample.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json_writer.hpp"

namespace orvel {

struct HardwareInfo {
    std::optional<std::string> cpuName;
    std::optional<std::uint64_t> cores;
    std::optional<std::uint64_t> threads;
    std::optional<std::uint64_t> cpuMhz;
    std::optional<float> cpuTemp;
    std::optional<std::string> gpuName;
    std::optional<std::uint64_t> vram;
    std::optional<std::uint64_t> vramUsed;
    std::optional<std::uint64_t> gpuMhz;
    std::optional<float> gpuTemp;
    std::optional<std::uint64_t> installed;
    std::optional<std::string> memoryType;
    std::optional<std::uint32_t> speed;
    std::optional<std::uint64_t> slots;
};

void serialize_hardware_info(const HardwareInfo& info, json::Writer& w);

// Assigns `from` into `to` reusing `to`'s string capacity, so a steady update allocates nothing.
// (Copying a whole HardwareInfo by assignment reuses its strings' capacity the same way.)
void assign_optional_text(std::optional<std::string>& to, std::string_view from);

}  // namespace orvel
