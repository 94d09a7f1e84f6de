/*
 * Tests the hardware probe and its refresh through fakes for the system reader, the graphics
 * adapter list, the kernel graphics interface and the management queries. probe_hardware collects
 * what stays fixed, such as names, sizes, memory modules and the adapter table, and picks the
 * temperature source. refresh_hardware then fills in the changing values, and reads clocks and
 * temperatures only for the detail it is told to inspect. The fakes stay owned by the tests, which
 * change them between calls and look at their counters. The pure helpers for modules, sensors and
 * engine keys are tested directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

#include "sampler/hardware.hpp"

using namespace orvel;

namespace {

constexpr std::uint64_t GiB = 1ull << 30;

// Clock values reach the processors only through refresh_cpu_frequency, so a test can tell a
// refreshed value from one left over, and the counter shows whether a refresh took place.
struct FakeReader final : SystemReader {
    std::vector<Processor> cpus;
    std::optional<std::uint64_t> cores;
    std::vector<std::uint64_t> next_mhz;
    int frequency_refreshes = 0;
    void refresh_cpu_usage() override {}
    void refresh_memory() override {}
    void refresh_cpu_frequency() override {
        ++frequency_refreshes;
        // Bounded by both lists, so a processor without a next value keeps its old clock.
        for (std::size_t i = 0; i < cpus.size() && i < next_mhz.size(); ++i) cpus[i].mhz = next_mhz[i];
    }
    float global_cpu_usage() const override { return 0; }
    std::span<const Processor> processors() const override { return cpus; }
    std::optional<std::uint64_t> physical_core_count() const override { return cores; }
    std::uint64_t total_memory() const override { return 0; }
    std::uint64_t available_memory() const override { return 0; }
};

struct FakeFactory final : dxgi::Factory {
    std::vector<dxgi::AdapterDesc1> adapters;
    std::vector<bool> desc_fails;
    dxgi::Result enum_adapters1(std::uint32_t i) override {
        // Enumeration ends with the not-found result at the first index past the list, which is
        // how the caller learns that there are no more adapters.
        return i < adapters.size() ? dxgi::kOk : dxgi::kErrorNotFound;
    }
    dxgi::Result get_desc1(std::uint32_t i, dxgi::AdapterDesc1* d) override {
        // The list of failures may be shorter than the adapters; those beyond its end succeed.
        if (i < desc_fails.size() && desc_fails[i]) return -1;
        *d = adapters[i];
        return dxgi::kOk;
    }
};

dxgi::AdapterDesc1 adapter(std::u16string_view name, std::uint32_t low, std::uint64_t vram, std::uint32_t flags = 0) {
    dxgi::AdapterDesc1 d;
    // Cut to the 128 units that are copied at most. The copy goes by the length of the view, so
    // embedded nulls are carried along.
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 128), d.Description);
    d.AdapterLuidLowPart = low;
    d.DedicatedVideoMemory = vram;
    d.Flags = flags;
    return d;
}

struct FakeKmt final : d3dkmt::Api {
    std::uint32_t temperature = 0;
    std::uint64_t frequency = 0;
    d3dkmt::Status open_status = d3dkmt::kSuccess, perf_status = 0, node_status = 0;
    std::uint64_t opened_luid = 0;
    // Starts at a value that no test passes in a key, so a 3 or a 2 found here must have come from
    // a query.
    std::uint32_t node_ordinal = 99, physical = 99;
    int closes = 0;
    d3dkmt::Status open_adapter_from_luid(std::uint64_t luid, d3dkmt::Handle* h) override {
        opened_luid = luid;
        *h = 1;
        return open_status;
    }
    d3dkmt::Status query_adapter_info(d3dkmt::Handle, std::uint32_t type, void* data, std::uint32_t size) override {
        auto* b = static_cast<unsigned char*>(data);
        // Type and size must both match, so a caller whose structure has another size gets a
        // failure instead of misplaced fields.
        if (type == d3dkmt::kQueryAdapterPerfData && size == 64) {
            // The temperature is placed at byte 56 of the block whether or not the query is set to
            // fail, so ignoring the status would let the value through.
            std::memcpy(b + 56, &temperature, 4);
            return perf_status;
        }
        if (type == d3dkmt::kQueryNodePerfData && size == 56) {
            // This block goes both ways: the caller supplies the engine index in bytes 0 to 3 and
            // the physical adapter in 4 to 7, and gets the frequency back in bytes 8 to 15.
            std::memcpy(&node_ordinal, b, 4);
            std::memcpy(&physical, b + 4, 4);
            std::memcpy(b + 8, &frequency, 8);
            return node_status;
        }
        return d3dkmt::kUnsuccessful;
    }
    d3dkmt::Status close_adapter(d3dkmt::Handle) override {
        ++closes;
        return 0;
    }
};

// Scripted management rows: each row a map of property values; a missing property fails.
struct FakeRow final : wmi::Row {
    // The transparent comparison lets get look up a string_view without building a string.
    std::map<std::string, wmi::Value, std::less<>> props;
    bool get(std::string_view p, wmi::Value* out) const override {
        auto it = props.find(p);
        // A property that is missing fails, while one holding a null value succeeds; callers treat
        // the two differently.
        if (it == props.end()) return false;
        *out = it->second;
        return true;
    }
};
struct FakeRows final : wmi::Rows {
    std::vector<FakeRow> rows;
    // Turns the normal end of the rows into an error, for a query that breaks off after good rows.
    bool error_at_end = false;
    std::size_t i = 0;
    wmi::Next next(const wmi::Row** r) override {
        if (i < rows.size()) {
            *r = &rows[i++];
            return wmi::Next::Row;
        }
        return error_at_end ? wmi::Next::Error : wmi::Next::End;
    }
};
struct FakeConnection final : wmi::Connection {
    FakeRows rows;
    bool fail = false;
    int queries = 0;
    wmi::Rows* exec_query(std::string_view) override {
        ++queries;
        // Each query starts again at the first row. The caller gets a pointer to this object's own
        // rows, so a second query restarts the first one too.
        rows.i = 0;
        return fail ? nullptr : &rows;
    }
};
struct FakeWmi final : wmi::Client {
    // Holds pointers it does not own; a namespace that is not listed fails to connect.
    std::map<std::string, FakeConnection*, std::less<>> namespaces;
    std::vector<std::string> asked;
    std::unique_ptr<wmi::Connection> connect(std::string_view ns) override {
        // Recorded before the lookup, so failed attempts are listed too and the order of tries can
        // be checked.
        asked.emplace_back(ns);
        auto it = namespaces.find(ns);
        if (it == namespaces.end()) return nullptr;
        // Hands out a forwarding connection, so the test keeps its own object.
        struct Forward final : wmi::Connection {
            // The test's connection must outlive the probe that ends up holding this one.
            FakeConnection* to;
            explicit Forward(FakeConnection* t) : to(t) {}
            wmi::Rows* exec_query(std::string_view q) override { return to->exec_query(q); }
        };
        return std::make_unique<Forward>(it->second);
    }
};

wmi::Value u(std::uint64_t v) { return {wmi::Value::Kind::Unsigned, v, 0, {}}; }
wmi::Value real(double v) { return {wmi::Value::Kind::Real, 0, v, {}}; }
// Keeps only a view of the text, so it must be given strings that outlive the value, as the
// literals here do.
wmi::Value text(std::string_view v) { return {wmi::Value::Kind::Text, 0, 0, v}; }
wmi::Value null() { return {}; }

}  // namespace

TEST(ModuleSummary, FollowsTheRowsAgreement) {
    using M = Module;
    const auto n = std::nullopt;
    struct Case {
        const char* what;
        // Each figure is decided on its own. Rows of 3200 and 2933 have no common speed but still
        // sum to 16 GiB and share DDR4. One row without a capacity empties the total, as a partial
        // sum would mislead, yet the row still counts as a slot. Speeds of 0 and 65535 are no
        // speed even when the rows agree.
        std::vector<Module> rows;
        ModuleSummary expected;
    } cases[] = {
        {"two DDR4-3200 modules", {M{8 * GiB, 3200, 26}, M{8 * GiB, 3200, 26}}, {17179869184ull, "DDR4", 3200u, 2u}},
        {"speeds differ", {M{8 * GiB, 3200, 26}, M{8 * GiB, 2933, 26}}, {16 * GiB, "DDR4", n, 2u}},
        {"speed 0 everywhere", {M{GiB, 0, 34}, M{GiB, 0, 34}}, {2 * GiB, "DDR5", n, 2u}},
        {"speed 65535 everywhere", {M{GiB, 65535, 34}}, {GiB, "DDR5", n, 1u}},
        {"a row without capacity", {M{8 * GiB, 3200, 26}, M{n, 3200, 26}}, {n, "DDR4", 3200u, 2u}},
        {"capacities sum to 0", {M{0, 3200, 26}}, {n, "DDR4", 3200u, 1u}},
        {"types 26 and 34 mixed", {M{GiB, 3200, 26}, M{GiB, 3200, 34}}, {2 * GiB, n, 3200u, 2u}},
        {"type code 0", {M{GiB, 3200, 0}}, {GiB, n, 3200u, 1u}},
        {"a row without type", {M{GiB, 3200, 26}, M{GiB, 3200, n}}, {2 * GiB, n, 3200u, 2u}},
        {"no rows", {}, {n, n, n, n}},
    };
    for (const auto& c : cases) {
        ModuleSummary s = summarize_modules(c.rows);
        EXPECT_EQ(s.installed, c.expected.installed) << c.what;
        EXPECT_EQ(s.memoryType, c.expected.memoryType) << c.what;
        EXPECT_EQ(s.speed, c.expected.speed) << c.what;
        EXPECT_EQ(s.slots, c.expected.slots) << c.what;
    }
}

TEST(ModuleSummary, TypeNames) {
    // Codes between and beyond the named ones, such as 20, 25 and 36, must give no name rather
    // than that of a neighbour.
    std::pair<std::uint32_t, std::optional<std::string_view>> cases[] = {
        {18, "DDR"}, {19, "DDR2"}, {24, "DDR3"}, {26, "DDR4"}, {27, "LPDDR"}, {28, "LPDDR2"},
        {29, "LPDDR3"}, {30, "LPDDR4"}, {34, "DDR5"}, {35, "LPDDR5"}, {0, std::nullopt},
        {20, std::nullopt}, {25, std::nullopt}, {36, std::nullopt}};
    for (auto [code, name] : cases) EXPECT_EQ(memory_type_name(code), name) << code;
}

TEST(SensorChoice, FirstRowWithAProcessorNameWins) {
    struct Case {
        // Names are compared exactly, so neither CPU PACKAGE nor cpu package is taken. The first
        // row with a known name decides even when its value is empty: the fourth list gives
        // nothing although a later row has 55.
        std::vector<Sensor> rows;
        std::optional<float> value;
    } cases[] = {
        {{{"CPU Core #1", 40.f}, {"CPU PACKAGE", 41.f}, {"cpu package", 42.f}}, std::nullopt},
        {{{"CPU Core (Tctl/Tdie)", 50.f}, {"CPU Package", 60.f}}, 50.f},
        {{{"GPU Core", 70.f}, {"CPU (Tctl/Tdie)", 55.f}, {"CPU Core (Tctl/Tdie)", 56.f}}, 55.f},
        {{{"CPU Package", std::nullopt}, {"CPU (Tctl/Tdie)", 55.f}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto s = find_cpu_temperature_sensor(c.rows);
        EXPECT_EQ(s ? s->Value : std::nullopt, c.value);
    }
}

TEST(EngineKeyParsing, NeedsPhysAndEngineIndices) {
    struct Case {
        // The indices are decimal, fit in 32 bits and may have a single plus sign. 4294967295 is
        // the largest accepted; 4294967296 overflows and the whole key is refused, as it is for an
        // empty index, a minus sign or a missing part.
        std::string_view key;
        bool parsed;
        std::uint32_t phys, eng;
    } cases[] = {
        {"0x00000000_0x0000C2A1_phys_0_eng_3", true, 0, 3},
        {"0x00000000_0x0000C2A1_phys_+1_eng_+4294967295", true, 1, 4294967295u},
        {"0x00000000_0x0000C2A1_phys_x_eng_3", false, 0, 0},
        {"0x00000000_0x0000C2A1_phys_0_eng_4294967296", false, 0, 0},
        {"0x00000000_0x0000C2A1_phys__eng_3", false, 0, 0},
        {"0x00000000_0x0000C2A1_phys_0_eng_", false, 0, 0},
        {"0x00000000_0x0000C2A1_phys_0_eng_-1", false, 0, 0},
        {"0x00000000_0x0000C2A1_phys_0_eng_++1", false, 0, 0},
        {"0x00000000_0x0000C2A1_eng_3", false, 0, 0},
        {"0x00000000_0x0000C2A1_phys_0", false, 0, 0},
    };
    for (const auto& c : cases) {
        auto k = parse_engine_key(c.key);
        ASSERT_EQ(k.has_value(), c.parsed) << c.key;
        // For the refused keys the assertion above was the whole check, and there is nothing to
        // dereference.
        if (!k) continue;
        // The LUID text keeps its upper-case digits here; lowering the case is left to the adapter
        // lookup.
        EXPECT_EQ(k->luid, "0x00000000_0x0000C2A1");
        EXPECT_EQ(k->physical, c.phys);
        EXPECT_EQ(k->engine, c.eng);
    }
}

TEST(AdapterTable, SkipsSoftwareTrimsNamesAndUsesLowerCaseKeys) {
    FakeReader reader;
    FakeFactory f;
    // The length of 22 is given because the literal starts with nulls, where a view built from the
    // bare pointer would end at once. It counts 2 nulls, 2 spaces, 14 characters of name, 2 spaces
    // and 2 nulls.
    f.adapters = {adapter(std::u16string_view(u"\0\0  Radeon RX 6800  \0\0", 22), 0xC2A1, 16 * GiB),
                  adapter(u"Basic Render Driver", 0x1234, 0, dxgi::kAdapterFlagSoftware),
                  adapter(u"Broken", 0x5555, 0)};
    // Only the third adapter fails its description, so one is left out as software, one for the
    // failure, and one remains.
    f.desc_fails = {false, false, true};
    HardwareProbe p = probe_hardware(reader, nullptr, &f);
    // Must hold before the next line dereferences begin().
    ASSERT_EQ(p.adapters.size(), 1u);
    const auto& [key, a] = *p.adapters.begin();
    EXPECT_EQ(key, "0x00000000_0x0000c2a1");
    EXPECT_EQ(a.name, "Radeon RX 6800");
    EXPECT_EQ(a.vram, 16 * GiB);
    EXPECT_EQ(a.luid, 0xC2A1u);
    // The high half comes first and each half is padded to eight digits.
    EXPECT_EQ(adapter_key(0xABCDEF01, 0x2), "0xabcdef01_0x00000002");
}

TEST(AdapterTable, EnumerationStopsAt32) {
    FakeReader reader;
    FakeFactory f;
    // Each adapter gets its own low part and so its own key; equal keys would merge in the table
    // and hide the limit.
    for (std::uint32_t i = 0; i < 40; ++i) f.adapters.push_back(adapter(u"GPU", i, 0));
    EXPECT_EQ(probe_hardware(reader, nullptr, &f).adapters.size(), 32u);
}

TEST(AdapterChoice, KeyElseOnlyAdapterElseNone) {
    FakeReader reader;
    FakeKmt kmt;
    struct Case {
        const char* what;
        int adapters;
        // The LUID part of the key is matched after lowering its case, so 0x0000C2A1 finds the
        // entry 0x0000c2a1. With a single adapter any key, or none, leads to that adapter; with
        // two, only a match does, so that figures are not shown under the wrong name.
        std::optional<std::string_view> key;
        std::optional<std::string> name;
    } cases[] = {
        {"key matches in lower case", 2, "0x00000000_0x0000C2A1_phys_0_eng_3", "A"},
        {"one adapter, no key", 1, std::nullopt, "A"},
        {"one adapter, unparsed key", 1, "0x00000000_0x0000C2A1_phys_x_eng_3", "A"},
        {"one adapter, other key", 1, "0x00000000_0x00000099_phys_0_eng_3", "A"},
        {"two adapters, no key", 2, std::nullopt, std::nullopt},
        {"two adapters, unknown key", 2, "0x00000000_0x00000099_phys_0_eng_3", std::nullopt},
    };
    for (const auto& c : cases) {
        FakeFactory f;
        f.adapters = {adapter(u"A", 0xC2A1, 8 * GiB)};
        if (c.adapters == 2) f.adapters.push_back(adapter(u"B", 0xB0B0, 4 * GiB));
        HardwareProbe p = probe_hardware(reader, nullptr, &f);
        refresh_hardware(p, reader, &kmt, c.key, std::nullopt, kInspectNone);
        EXPECT_EQ(p.info.gpuName, c.name) << c.what;
        EXPECT_EQ(p.info.vram, c.name ? std::optional<std::uint64_t>(8 * GiB) : std::nullopt) << c.what;
    }
}

TEST(GraphicsDetail, TemperatureAndClockRules) {
    FakeReader reader;
    struct Case {
        // The temperature is in tenths of a degree: 455 gives 45.5, 0 means no reading, and 1600
        // is the highest accepted, so 1601 gives none. The frequency is in hertz, cut to whole
        // megahertz: 1'999'999 gives 1, and anything below 1'000'000 gives none instead of 0.
        std::uint32_t temperature;
        std::uint64_t frequency;
        std::optional<float> temp;
        std::optional<std::uint64_t> mhz;
    } cases[] = {
        {455, 1'500'000'000, 45.5f, 1500},
        {0, 999'999, std::nullopt, std::nullopt},
        {1601, 1'000'000, std::nullopt, 1},
        {1, 1'999'999, 0.1f, 1},
        {1600, 0, 160.0f, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeFactory f;
        f.adapters = {adapter(u"A", 0xC2A1, 8 * GiB)};
        FakeKmt kmt;
        kmt.temperature = c.temperature;
        kmt.frequency = c.frequency;
        HardwareProbe p = probe_hardware(reader, nullptr, &f);
        // Physical adapter 2 and engine 3 differ on purpose from each other and from 0, so swapped
        // or unset fields in the node query would show.
        refresh_hardware(p, reader, &kmt, "0x00000000_0x0000C2A1_phys_2_eng_3", 123, kInspectGraphics);
        EXPECT_EQ(p.info.gpuTemp, c.temp) << c.temperature;
        EXPECT_EQ(p.info.gpuMhz, c.mhz) << c.frequency;
        EXPECT_EQ(p.info.vramUsed, 123u);
        EXPECT_EQ(kmt.opened_luid, 0xC2A1u);
        EXPECT_EQ(kmt.node_ordinal, 3u);
        EXPECT_EQ(kmt.physical, 2u);
        // The adapter is opened for this refresh alone and has to be closed again in it.
        EXPECT_EQ(kmt.closes, 1);
    }
}

TEST(GraphicsDetail, FailedQueriesAndUnparsedKeysLeaveThemOut) {
    FakeReader reader;
    FakeFactory f;
    f.adapters = {adapter(u"A", 0xC2A1, 8 * GiB)};
    HardwareProbe p = probe_hardware(reader, nullptr, &f);
    FakeKmt kmt;
    kmt.temperature = 455;
    kmt.frequency = 2'000'000'000;

    // Only the temperature query fails here; the scripted 455 is still in the block, so the empty
    // result shows that the status was heeded.
    kmt.perf_status = d3dkmt::kUnsuccessful;
    refresh_hardware(p, reader, &kmt, "0x00000000_0x0000C2A1_phys_0_eng_3", std::nullopt, kInspectGraphics);
    EXPECT_EQ(p.info.gpuTemp, std::nullopt);
    EXPECT_EQ(p.info.gpuMhz, 2000u);  // the node query is made whatever the first gave

    kmt.perf_status = 0;
    // Without an open adapter both values must go empty, including the 2000 MHz left by the
    // refresh before.
    kmt.open_status = d3dkmt::kUnsuccessful;
    refresh_hardware(p, reader, &kmt, "0x00000000_0x0000C2A1_phys_0_eng_3", std::nullopt, kInspectGraphics);
    EXPECT_EQ(p.info.gpuTemp, std::nullopt);
    EXPECT_EQ(p.info.gpuMhz, std::nullopt);

    kmt.open_status = 0;
    // Cleared so that the check below can tell whether the adapter was opened again.
    kmt.opened_luid = 0;
    refresh_hardware(p, reader, &kmt, "0x00000000_0x0000C2A1_phys_x_eng_3", std::nullopt, kInspectGraphics);
    EXPECT_EQ(p.info.gpuName, "A");  // the single-adapter rule still applies
    EXPECT_EQ(kmt.opened_luid, 0u);  // but no clock or temperature is read
    EXPECT_EQ(p.info.gpuMhz, std::nullopt);

    // The key is good again, so it is the inspection setting alone that keeps the temperature out.
    refresh_hardware(p, reader, &kmt, "0x00000000_0x0000C2A1_phys_0_eng_3", 5, kInspectNone);
    EXPECT_EQ(p.info.gpuTemp, std::nullopt);
    EXPECT_EQ(p.info.vramUsed, 5u);  // what was passed in
}

TEST(ProcessorDetail, ClockMeanLeavesZerosOutAndFollowsInspection) {
    FakeReader reader;
    // Four logical processors, with the brand on the first one only, padded to show that it is
    // trimmed.
    reader.cpus = {{"  Brand X  ", 0}, {"", 0}, {"", 0}, {"", 0}};
    reader.cores = 2;
    // Two of the four report 0, so the mean is 6000 / 2 = 3000; counting the zeros would give
    // 1500.
    reader.next_mhz = {3000, 3000, 0, 0};
    HardwareProbe p = probe_hardware(reader, nullptr, nullptr);
    EXPECT_EQ(p.info.cpuName, "Brand X");
    EXPECT_EQ(p.info.cores, 2u);
    EXPECT_EQ(p.info.threads, 4u);

    refresh_hardware(p, reader, nullptr, std::nullopt, std::nullopt, kInspectProcessor);
    EXPECT_EQ(p.info.cpuMhz, 3000u);
    reader.next_mhz = {3001, 3000, 3000, 0};
    refresh_hardware(p, reader, nullptr, std::nullopt, std::nullopt, kInspectProcessor);
    EXPECT_EQ(p.info.cpuMhz, 3000u);  // 9001 / 3, remainder dropped
    refresh_hardware(p, reader, nullptr, std::nullopt, std::nullopt, kInspectNone);
    EXPECT_EQ(p.info.cpuMhz, std::nullopt);
    // Two refreshes for two processor inspections: the call with no inspection cleared the clock
    // without asking the reader.
    EXPECT_EQ(reader.frequency_refreshes, 2);
    reader.next_mhz = {0, 0, 0, 0};
    refresh_hardware(p, reader, nullptr, std::nullopt, std::nullopt, 7);  // neither detail
    EXPECT_EQ(p.info.cpuMhz, std::nullopt);
}

TEST(ProcessorDetail, EmptyBrandOrNoProcessors) {
    FakeReader reader;
    // With no processors the thread count is empty rather than 0.
    HardwareProbe none = probe_hardware(reader, nullptr, nullptr);
    EXPECT_EQ(none.info.cpuName, std::nullopt);
    EXPECT_EQ(none.info.threads, std::nullopt);
    // A brand of white space alone is empty after trimming and counts as no name.
    reader.cpus = {{" \t ", 0}};
    EXPECT_EQ(probe_hardware(reader, nullptr, nullptr).info.cpuName, std::nullopt);
}

TEST(ManagementQueries, ModulesSensorNamespaceAndRowFailures) {
    FakeReader reader;
    FakeConnection cim, libre;
    // Builds one memory row from raw values, so a test can pass a null or an oversized number in a
    // single property.
    auto module_row = [](wmi::Value cap, wmi::Value speed, wmi::Value type) {
        FakeRow r;
        r.props = {{"Capacity", cap}, {"ConfiguredClockSpeed", speed}, {"SMBIOSMemoryType", type}};
        return r;
    };
    cim.rows.rows = {module_row(u(8 * GiB), u(3200), u(26)), module_row(u(8 * GiB), u(3200), u(26))};
    FakeRow temp_a, temp_b;
    temp_a.props = {{"Name", text("CPU Core #1")}, {"Value", real(40)}};
    temp_b.props = {{"Name", text("CPU Package")}, {"Value", real(61.5)}};
    // The wanted sensor is second, so reading must go past a row with an unknown name.
    libre.rows.rows = {temp_a, temp_b};
    FakeWmi client;
    client.namespaces = {{"ROOT\\CIMV2", &cim}, {"ROOT\\LibreHardwareMonitor", &libre}};

    HardwareProbe p = probe_hardware(reader, &client, nullptr);
    EXPECT_EQ(p.info.installed, 16 * GiB);
    EXPECT_EQ(p.info.memoryType, "DDR4");
    EXPECT_EQ(p.info.speed, 3200u);
    EXPECT_EQ(p.info.slots, 2u);
    refresh_hardware(p, reader, nullptr, std::nullopt, std::nullopt, kInspectProcessor);
    EXPECT_EQ(p.info.cpuTemp, 61.5f);

    // A later bad row fails the whole temperature query.
    FakeRow bad;
    // The matching row is still there ahead of this one; a text where a number is needed spoils
    // the result all the same.
    bad.props = {{"Name", text("X")}, {"Value", text("hot")}};
    libre.rows.rows.push_back(bad);
    refresh_hardware(p, reader, nullptr, std::nullopt, std::nullopt, kInspectProcessor);
    EXPECT_EQ(p.info.cpuTemp, std::nullopt);
    // The bad row is taken out first, so the error at the end is the only fault left.
    libre.rows.rows.pop_back();
    libre.rows.error_at_end = true;
    refresh_hardware(p, reader, nullptr, std::nullopt, std::nullopt, kInspectProcessor);
    EXPECT_EQ(p.info.cpuTemp, std::nullopt);

    // A module row that fails makes all four module keys absent; a null property is absent only.
    cim.rows.rows.push_back(module_row(u(GiB), u(1ull << 33), u(26)));  // speed beyond 32 bits
    // Modules are read while probing, so a changed set of rows needs a new probe.
    HardwareProbe q = probe_hardware(reader, &client, nullptr);
    EXPECT_EQ(q.info.slots, std::nullopt);
    EXPECT_EQ(q.info.installed, std::nullopt);
    // Replaces the oversized row; a null capacity empties the total, but all three rows still
    // count as slots.
    cim.rows.rows.back() = module_row(null(), u(3200), u(26));
    HardwareProbe r = probe_hardware(reader, &client, nullptr);
    EXPECT_EQ(r.info.slots, 3u);
    EXPECT_EQ(r.info.installed, std::nullopt);
}

TEST(ManagementQueries, SensorNamespaceFallsBackOnceAndIsKept) {
    FakeReader reader;
    FakeConnection open_hw;
    FakeRow row;
    row.props = {{"Name", text("CPU (Tctl/Tdie)")}, {"Value", real(70)}};
    open_hw.rows.rows = {row};
    FakeWmi client;
    // Only the second sensor namespace exists, so the first must be tried and given up before it
    // is used.
    client.namespaces = {{"ROOT\\OpenHardwareMonitor", &open_hw}};
    HardwareProbe p = probe_hardware(reader, &client, nullptr);
    EXPECT_EQ(client.asked, (std::vector<std::string>{"ROOT\\CIMV2", "ROOT\\LibreHardwareMonitor",
                                                      "ROOT\\OpenHardwareMonitor"}));
    refresh_hardware(p, reader, nullptr, std::nullopt, std::nullopt, kInspectProcessor);
    refresh_hardware(p, reader, nullptr, std::nullopt, std::nullopt, kInspectNone);
    EXPECT_EQ(open_hw.queries, 1);  // queried only while the processor detail is shown
    EXPECT_EQ(p.info.cpuTemp, std::nullopt);
    // Neither refresh connected again; the connection found while probing is kept.
    EXPECT_EQ(client.asked.size(), 3u);

    // A client with no namespaces leaves the values empty, and a refresh still has to work.
    FakeWmi nothing;
    HardwareProbe none = probe_hardware(reader, &nothing, nullptr);
    refresh_hardware(none, reader, nullptr, std::nullopt, std::nullopt, kInspectProcessor);
    EXPECT_EQ(none.info.cpuTemp, std::nullopt);
    EXPECT_EQ(none.info.slots, std::nullopt);
}

TEST(ManagementQueries, PlatformTemperaturesTakeThePlaceOfTheNamespace) {
    struct Fixed final : Temperatures {
        std::optional<float> value;
        // Counts the reads, to show that a refresh without the processor detail leaves the source
        // alone.
        int reads = 0;
        std::optional<float> processor() override {
            ++reads;
            return value;
        }
    };
    FakeReader reader;
    FakeConnection libre;
    FakeRow row;
    row.props = {{"Name", text("CPU Package")}, {"Value", real(61.5)}};
    libre.rows.rows = {row};
    FakeWmi client;
    client.namespaces = {{"ROOT\\LibreHardwareMonitor", &libre}};
    auto fixed = std::make_unique<Fixed>();
    // Ownership moves into the probe below; this pointer stays usable only as long as the probe
    // lives.
    Fixed* f = fixed.get();
    // Differs from the 61.5 of the namespace row, so the result tells which source was used.
    f->value = 47.f;
    HardwareProbe p = probe_hardware(reader, &client, nullptr, std::move(fixed));
    EXPECT_EQ(client.asked, (std::vector<std::string>{"ROOT\\CIMV2"}));  // no namespace looked for
    refresh_hardware(p, reader, nullptr, std::nullopt, std::nullopt, kInspectProcessor);
    EXPECT_EQ(p.info.cpuTemp, 47.f);
    // A value that is not finite is treated as no reading.
    f->value = std::numeric_limits<float>::infinity();
    refresh_hardware(p, reader, nullptr, std::nullopt, std::nullopt, kInspectProcessor);
    EXPECT_EQ(p.info.cpuTemp, std::nullopt);
    refresh_hardware(p, reader, nullptr, std::nullopt, std::nullopt, kInspectNone);
    EXPECT_EQ(f->reads, 2);  // read only while the processor detail is shown
}
