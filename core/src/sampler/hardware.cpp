/*
 * Builds the hardware description in two stages that share one HardwareProbe. probe_hardware
 * gathers the facts that are read once: processor identity, memory modules, the adapter map and a
 * temperature source. refresh_hardware then runs on that probe every pass, picks the adapter for
 * the given engine key and rereads the clocks and temperatures of the inspected part. The adapter
 * map links the stages: probe_adapters files adapters under adapter_key's text and choose_adapter
 * looks them up by the same text. A source that is absent or fails leaves its own fields empty
 * while the rest are still filled.
 */
#include "util/utf8.hpp"
#include "sampler/hardware.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "sampler/gpu_load.hpp"
#include "util/text.hpp"

namespace orvel {

// Codes come from a row's SMBIOSMemoryType. One that is not listed gives nullopt, which leaves the
// memory type unset while the rest of the summary stands.
std::optional<std::string_view> memory_type_name(std::uint32_t code) {
    switch (code) {
        case 18: return "DDR";
        case 19: return "DDR2";
        case 24: return "DDR3";
        case 26: return "DDR4";
        case 27: return "LPDDR";
        case 28: return "LPDDR2";
        case 29: return "LPDDR3";
        case 30: return "LPDDR4";
        case 34: return "DDR5";
        case 35: return "LPDDR5";
        default: return std::nullopt;
    }
}

namespace {

// The value every row has in `field`, when all have one and all agree with the first.
template <class F>
auto common_value(std::span<const Module> rows, F field) -> std::remove_cvref_t<decltype(field(rows[0]))> {
    // The empty check must come first because rows[0] is read right after it. Every later row is
    // compared with the first, so one missing or different value is enough to give nullopt.
    if (rows.empty() || !field(rows[0])) return std::nullopt;
    for (const Module& m : rows)
        if (!field(m) || *field(m) != *field(rows[0])) return std::nullopt;
    return field(rows[0]);
}

}  // namespace

// Each figure is settled on its own, so a gap in one does not hide the others. Two rows of 8 GiB
// and 16 GiB give 24 GiB installed; if one lacks its capacity, installed stays unset but slots is
// still 2.
ModuleSummary summarize_modules(std::span<const Module> rows) {
    ModuleSummary s;
    if (rows.empty()) return s;
    std::uint64_t total = 0;
    bool all_capacity = true;
    for (const Module& m : rows) {
        if (!m.Capacity) all_capacity = false;
        else total += *m.Capacity;
    }
    // A partial sum would understate the memory, so the total counts only when every row has a
    // capacity.
    if (all_capacity && total != 0) s.installed = total;
    auto speed = common_value(rows, [](const Module& m) { return m.ConfiguredClockSpeed; });
    // 0 and 0xFFFF are treated as no speed, even when all rows agree on them.
    if (speed && *speed != 0 && *speed != 0xFFFF) s.speed = speed;
    auto type = common_value(rows, [](const Module& m) { return m.SMBIOSMemoryType; });
    if (type) s.memoryType = memory_type_name(*type);
    s.slots = rows.size();
    return s;
}

namespace {

// A property as an optional unsigned value of at most `max`; false when it does not convert.
bool read_unsigned(const wmi::Row& row, std::string_view name, std::uint64_t max, std::optional<std::uint64_t>& out) {
    wmi::Value v;
    if (!row.get(name, &v)) return false;
    switch (v.kind) {
        // Null is a successful read of an absent value, unlike a missing property or another kind,
        // which returns false and makes read_module_row refuse the row.
        case wmi::Value::Kind::Null: out.reset(); return true;
        case wmi::Value::Kind::Unsigned:
            // This limit is what lets read_module_row narrow to 32 bits without losing digits:
            // 4294967296 against UINT32_MAX is refused, not wrapped to 0.
            if (v.u > max) return false;
            out = v.u;
            return true;
        default: return false;
    }
}

}  // namespace

std::optional<Module> read_module_row(const wmi::Row& row) {
    Module m;
    std::optional<std::uint64_t> capacity, speed, type;
    if (!read_unsigned(row, "Capacity", UINT64_MAX, capacity)) return std::nullopt;
    if (!read_unsigned(row, "ConfiguredClockSpeed", UINT32_MAX, speed)) return std::nullopt;
    if (!read_unsigned(row, "SMBIOSMemoryType", UINT32_MAX, type)) return std::nullopt;
    m.Capacity = capacity;
    if (speed) m.ConfiguredClockSpeed = static_cast<std::uint32_t>(*speed);
    if (type) m.SMBIOSMemoryType = static_cast<std::uint32_t>(*type);
    return m;
}

// The name must be text, while the value may be null and then stays empty. Any other kind of value
// refuses the row, which in turn ends the caller's whole reading.
std::optional<Sensor> read_sensor_row(const wmi::Row& row) {
    Sensor s;
    wmi::Value v;
    if (!row.get("Name", &v) || v.kind != wmi::Value::Kind::Text) return std::nullopt;
    s.Name = v.text;
    if (!row.get("Value", &v)) return std::nullopt;
    switch (v.kind) {
        case wmi::Value::Kind::Null: break;
        case wmi::Value::Kind::Real: s.Value = static_cast<float>(v.real); break;
        case wmi::Value::Kind::Unsigned: s.Value = static_cast<float>(v.u); break;
        default: return std::nullopt;
    }
    return s;
}

// The match is exact, including case and brackets, so a sensor for a single core does not pass as
// the processor's.
bool is_cpu_temperature_name(std::string_view name) {
    return name == "CPU Package" || name == "CPU (Tctl/Tdie)" || name == "CPU Core (Tctl/Tdie)";
}

// Only the name is tested. A matching row without a value is still returned, and later matches are
// not tried.
std::optional<Sensor> find_cpu_temperature_sensor(std::span<const Sensor> rows) {
    for (const Sensor& s : rows)
        if (is_cpu_temperature_name(s.Name)) return s;
    return std::nullopt;
}

std::string adapter_key(std::uint32_t high, std::uint32_t low) {
    char buf[32];
    static constexpr char hex[] = "0123456789abcdef";
    char* p = buf;
    auto put = [&p](std::uint32_t v) {
        *p++ = '0';
        *p++ = 'x';
        // Takes four bits at a time from the top, so leading zeros are kept. High 0 and low 0xd1e2
        // give "0x00000000_0x0000d1e2", 21 characters, which fits the buffer.
        for (int shift = 28; shift >= 0; shift -= 4) *p++ = hex[(v >> shift) & 15];
    };
    put(high);
    *p++ = '_';
    put(low);
    return std::string(buf, p);
}

std::optional<std::uint32_t> parse_index(std::string_view text) {
    // from_chars does not accept a plus sign, so one is removed here. A second one fails the digit
    // check below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Catches values beyond 32 bits, such as "4294967296", which pass the digit check.
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

// Splits at the first "_phys_" and the first "_eng_" after it.
// "0x00000000_0x0000D1E2_phys_0_eng_3" gives that leading text as luid, physical 0 and engine 3.
// Text after the engine digits makes parse_index fail and with it the whole key. The luid is a
// view into `key`, so the key's text must outlive the result.
std::optional<ParsedEngineKey> parse_engine_key(std::string_view key) {
    constexpr std::string_view phys = "_phys_", eng = "_eng_";
    auto at = key.find(phys);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = key.substr(at + phys.size());
    auto e = rest.find(eng);
    if (e == std::string_view::npos) return std::nullopt;
    auto n = parse_index(rest.substr(0, e));
    auto m = parse_index(rest.substr(e + eng.size()));
    if (!n || !m) return std::nullopt;
    return ParsedEngineKey{key.substr(0, at), *n, *m};
}

// The result points into probe.adapters and holds as long as that entry stays in the map. A key
// that matches nothing falls through to the single-adapter case, while with several adapters the
// answer is null and not a guess.
const GpuAdapter* choose_adapter(const HardwareProbe& probe, const std::optional<ParsedEngineKey>& key) {
    if (key) {
        char lowered[64];
        // Map keys are 21 characters long, so a luid too long for this buffer could not match and
        // is not looked up.
        if (key->luid.size() <= sizeof lowered) {
            for (std::size_t i = 0; i < key->luid.size(); ++i) {
                char c = key->luid[i];
                // adapter_key writes lower-case digits, so the key's letters are folded to match.
                // The map compares views directly, and no string is built for the lookup.
                lowered[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            }
            auto it = probe.adapters.find(std::string_view(lowered, key->luid.size()));
            if (it != probe.adapters.end()) return &it->second;
        }
    }
    if (probe.adapters.size() == 1) return &probe.adapters.begin()->second;
    return nullptr;
}

std::string adapter_name(const char16_t (&description)[128]) {
    // Takes all 128 units and does not stop at the first NUL, so the loops below have to strip the
    // padding.
    std::u16string_view d(description, 128);
    while (!d.empty() && d.front() == 0) d.remove_prefix(1);
    while (!d.empty() && d.back() == 0) d.remove_suffix(1);
    std::string out;
    append_utf8(out, d);
    return std::string(text::trim(out));
}

namespace {

// Rows are collected first and `info` is written only after the last one. A failed query or one
// unreadable row therefore leaves all memory fields unset, never half filled.
void probe_modules(HardwareInfo& info, wmi::Client* client) {
    if (!client) return;
    auto conn = client->connect(wmi::kCimv2);
    if (!conn) return;
    wmi::Rows* rows = conn->exec_query(wmi::kModuleQuery);
    if (!rows) return;
    std::vector<Module> modules;
    for (;;) {
        const wmi::Row* row = nullptr;
        wmi::Next n = rows->next(&row);
        if (n == wmi::Next::End) break;
        if (n == wmi::Next::Error) return;
        auto m = read_module_row(*row);
        if (!m) return;
        modules.push_back(*m);
    }
    ModuleSummary s = summarize_modules(modules);
    info.installed = s.installed;
    if (s.memoryType) info.memoryType.emplace(*s.memoryType);
    info.speed = s.speed;
    info.slots = s.slots;
}

// The sensor rows of the namespace chosen once; the first one named as a processor
// temperature gives the reading, and a bad row fails the whole query.
class WmiTemperatures final : public Temperatures {
public:
    explicit WmiTemperatures(std::unique_ptr<wmi::Connection> connection) : connection_(std::move(connection)) {}

    std::optional<float> processor() override {
        // The query runs again on every call over the connection made at probe time.
        wmi::Rows* rows = connection_->exec_query(wmi::kSensorQuery);
        if (!rows) return std::nullopt;
        // Old entries hold name views into the previous query's rows, so they are dropped before
        // new rows are read. Clearing keeps the vector's capacity.
        sensors_.clear();
        for (;;) {
            const wmi::Row* row = nullptr;
            wmi::Next n = rows->next(&row);
            if (n == wmi::Next::End) break;
            if (n == wmi::Next::Error) return std::nullopt;
            auto s = read_sensor_row(*row);
            if (!s) return std::nullopt;
            sensors_.push_back(*s);
        }
        auto found = find_cpu_temperature_sensor(sensors_);
        return found ? found->Value : std::nullopt;
    }

private:
    std::unique_ptr<wmi::Connection> connection_;
    std::vector<Sensor> sensors_;  // reused; the names are the rows' own until the next query
};

std::unique_ptr<Temperatures> connect_sensor_namespace(wmi::Client* client) {
    if (!client) return nullptr;
    auto conn = client->connect(wmi::kLibreHardwareMonitor);
    // The second namespace is tried only when the first does not connect. The choice is then kept,
    // and a later failed query does not switch to the other.
    if (!conn) conn = client->connect(wmi::kOpenHardwareMonitor);
    if (!conn) return nullptr;
    return std::make_unique<WmiTemperatures>(std::move(conn));
}

void probe_adapters(HardwareProbe& probe, dxgi::Factory* factory) {
    if (!factory) return;
    for (std::uint32_t i = 0; i < kMaxAdapters; ++i) {
        // A result other than kOk is taken as the end of the list, whereas a failed description
        // below skips just that adapter.
        if (factory->enum_adapters1(i) != dxgi::kOk) break;
        dxgi::AdapterDesc1 desc;
        if (factory->get_desc1(i, &desc) < 0) continue;
        if (desc.Flags & dxgi::kAdapterFlagSoftware) continue;
        const auto high = static_cast<std::uint32_t>(desc.AdapterLuidHighPart);
        GpuAdapter a{adapter_name(desc.Description), desc.DedicatedVideoMemory,
                     desc.AdapterLuidLowPart | static_cast<std::uint64_t>(high) << 32};
        // The key and the luid field carry the same two halves: the text serves the lookup by
        // engine key, the number serves open_adapter_from_luid. If two adapters report the same
        // pair, the later one replaces the earlier.
        probe.adapters.insert_or_assign(adapter_key(high, desc.AdapterLuidLowPart), std::move(a));
    }
}

std::optional<std::uint64_t> mean_clock(std::span<const Processor> cpus) {
    std::uint64_t sum = 0, count = 0;
    for (const Processor& p : cpus) {
        sum += p.mhz;
        // Processors reporting 0 are left out of the divisor so they do not drag the mean down:
        // 3000, 0 and 4001 give 7001 / 2 = 3500. With no usable clock, count stays 0 and the
        // division is never reached.
        if (p.mhz != 0) ++count;
    }
    if (count == 0) return std::nullopt;
    return sum / count;
}

std::optional<float> read_cpu_temperature(Temperatures* temperatures) {
    auto value = temperatures ? temperatures->processor() : std::nullopt;
    // NaN and infinities are dropped here, so what reaches cpuTemp is always finite.
    if (value && std::isfinite(*value)) return value;
    return std::nullopt;
}

void read_gpu_perf(HardwareInfo& info, d3dkmt::Api* kmt, const GpuAdapter& adapter, const ParsedEngineKey& key) {
    d3dkmt::Handle h = 0;
    if (!kmt || kmt->open_adapter_from_luid(adapter.luid, &h) < 0) return;
    // The buffers carry both the request and the answer. They start zeroed, the request fields are
    // copied in at their offsets, and the results are copied out after the call. memcpy avoids any
    // alignment demand on the byte arrays.
    unsigned char perf[d3dkmt::kAdapterPerfDataSize] = {};
    std::memcpy(perf, &key.physical, sizeof key.physical);
    const bool perf_ok = kmt->query_adapter_info(h, d3dkmt::kQueryAdapterPerfData, perf, sizeof perf) >= 0;
    unsigned char node[d3dkmt::kNodePerfDataSize] = {};
    std::memcpy(node + d3dkmt::kNodePerfNodeOrdinal, &key.engine, sizeof key.engine);
    std::memcpy(node + d3dkmt::kNodePerfPhysicalAdapterIndex, &key.physical, sizeof key.physical);
    const bool node_ok = kmt->query_adapter_info(h, d3dkmt::kQueryNodePerfData, node, sizeof node) >= 0;
    // Closed before the results are examined, so no later condition can leave the handle open. The
    // answers are already in the local buffers.
    kmt->close_adapter(h);

    std::uint32_t tenths = 0;
    std::memcpy(&tenths, perf + d3dkmt::kAdapterPerfTemperature, sizeof tenths);
    // The value is in tenths of a degree, so 455 becomes 45.5. 0 counts as no reading, and
    // anything above 160.0 degrees is discarded.
    if (perf_ok && tenths >= 1 && tenths <= 1600) info.gpuTemp = static_cast<float>(tenths) / 10.0f;
    std::uint64_t hz = 0;
    std::memcpy(&hz, node + d3dkmt::kNodePerfFrequency, sizeof hz);
    // Hertz to whole megahertz, rounding down: 1'750'000'000 gives 1750. Less than one megahertz
    // leaves the clock unset, not 0.
    if (node_ok && hz >= 1'000'000) info.gpuMhz = hz / 1'000'000;
}

}  // namespace

HardwareProbe probe_hardware(const SystemReader& reader, wmi::Client* wmi, dxgi::Factory* factory,
                             std::unique_ptr<Temperatures> platform) {
    HardwareProbe probe;
    HardwareInfo& info = probe.info;
    auto cpus = reader.processors();
    if (!cpus.empty()) {
        std::string_view brand = text::trim(cpus.front().brand);
        if (!brand.empty()) info.cpuName.emplace(brand);
    }
    info.cores = reader.physical_core_count();
    if (!cpus.empty()) info.threads = cpus.size();
    probe_modules(info, wmi);
    // A given platform source wins, and the sensor namespaces are then not contacted at all.
    probe.temperatures = platform ? std::move(platform) : connect_sensor_namespace(wmi);
    probe_adapters(probe, factory);
    return probe;
}

void refresh_hardware(HardwareProbe& probe, SystemReader& reader, d3dkmt::Api* kmt,
                      std::optional<std::string_view> engine, std::optional<std::uint64_t> vram_in_use,
                      std::uint8_t inspected) {
    HardwareInfo& info = probe.info;
    // Cleared on every pass, so a reading from an earlier pass does not linger once the processor
    // is no longer inspected.
    info.cpuMhz.reset();
    info.cpuTemp.reset();
    if (inspected == kInspectProcessor) {
        // Must come before processors() is read below, or the mean would be taken from older
        // clocks.
        reader.refresh_cpu_frequency();
        info.cpuMhz = mean_clock(reader.processors());
        info.cpuTemp = read_cpu_temperature(probe.temperatures.get());
    }

    std::optional<ParsedEngineKey> key;
    if (engine) key = parse_engine_key(*engine);
    const GpuAdapter* adapter = choose_adapter(probe, key);
    if (adapter) {
        assign_optional_text(info.gpuName, std::string_view(adapter->name));
        info.vram = adapter->vram;
    } else {
        info.gpuName.reset();
        info.vram.reset();
    }
    info.vramUsed = vram_in_use;

    info.gpuMhz.reset();
    info.gpuTemp.reset();
    // The perf queries need the physical and engine numbers from the key, so an adapter chosen
    // only because it is the sole one gives a name and memory size but no clock or temperature.
    if (inspected == kInspectGraphics && key && adapter) read_gpu_perf(info, kmt, *adapter, *key);
}

}  // namespace orvel
