// The hardware description: facts probed once (processor, memory modules, adapters, the
// temperature namespace) and those refreshed every pass (the busiest engine's adapter, and the
// clocks and temperatures while the page shows them).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sampler/dxgi.hpp"
#include "sampler/hardware_info.hpp"
#include "sampler/system_info.hpp"
#include "sampler/wmi.hpp"

namespace orvel {

inline constexpr std::uint8_t kInspectNone = 0;
inline constexpr std::uint8_t kInspectProcessor = 1;
inline constexpr std::uint8_t kInspectGraphics = 2;
inline constexpr std::uint32_t kMaxAdapters = 32;

struct GpuAdapter {
    std::string name;
    std::uint64_t vram = 0;
    std::uint64_t luid = 0;  // low part | high part << 32
};

struct Module {
    std::optional<std::uint64_t> Capacity;
    std::optional<std::uint32_t> ConfiguredClockSpeed;
    std::optional<std::uint32_t> SMBIOSMemoryType;
};

struct Sensor {
    std::string_view Name;  // valid while its row is
    std::optional<float> Value;
};

struct ModuleSummary {
    std::optional<std::uint64_t> installed;
    std::optional<std::string_view> memoryType;
    std::optional<std::uint32_t> speed;
    std::optional<std::uint64_t> slots;
};

// Where the processor temperature comes from, chosen once when the probe is built: the
// hardware-monitoring namespace's sensor rows, or the platform's own sensors.
class Temperatures {
public:
    virtual ~Temperatures() = default;
    // Degrees Celsius; nullopt when the reading fails or no sensor is the processor's.
    virtual std::optional<float> processor() = 0;
};

struct HardwareProbe {
    HardwareInfo info;
    std::map<std::string, GpuAdapter, std::less<>> adapters;
    std::unique_ptr<Temperatures> temperatures;
};

struct ParsedEngineKey {
    std::string_view luid;  // as in the key; compare lower-cased
    std::uint32_t physical = 0;
    std::uint32_t engine = 0;
};

std::optional<std::string_view> memory_type_name(std::uint32_t code);
ModuleSummary summarize_modules(std::span<const Module> rows);

std::optional<Module> read_module_row(const wmi::Row& row);
std::optional<Sensor> read_sensor_row(const wmi::Row& row);
bool is_cpu_temperature_name(std::string_view name);
// The first row named as a processor temperature, in the rows' order.
std::optional<Sensor> find_cpu_temperature_sensor(std::span<const Sensor> rows);

// "0x" high "_0x" low, eight lower-case hex digits each.
std::string adapter_key(std::uint32_t high, std::uint32_t low);
// Decimal u32 with one optional leading "+".
std::optional<std::uint32_t> parse_index(std::string_view text);
std::optional<ParsedEngineKey> parse_engine_key(std::string_view key);
// The adapter for this pass: the key's own, else the only one, else none.
const GpuAdapter* choose_adapter(const HardwareProbe& probe, const std::optional<ParsedEngineKey>& key);
// Trimmed name from a 128-unit description: NULs cut from both ends, then white space.
std::string adapter_name(const char16_t (&description)[128]);

// `platform` is the platform's own temperature source; without one the hardware-monitoring
// namespace is looked for through `wmi`.
HardwareProbe probe_hardware(const SystemReader& reader, wmi::Client* wmi, dxgi::Factory* factory,
                             std::unique_ptr<Temperatures> platform = nullptr);
void refresh_hardware(HardwareProbe& probe, SystemReader& reader, d3dkmt::Api* kmt,
                      std::optional<std::string_view> engine, std::optional<std::uint64_t> vram_in_use,
                      std::uint8_t inspected);

}  // namespace orvel
