// The Linux readers on fixture trees (tests/fixtures/sampler/<machine>).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "sampler/linux/drm.hpp"
#include "sampler/linux/hwmon.hpp"
#include "sampler/linux/procfs.hpp"
#include "sampler/linux/services.hpp"
#include "sampler/linux/smbios.hpp"
#include "sampler/linux/sysfs_net.hpp"
#include "sampler/linux/udev_memory.hpp"
#include "sampler/linux/wmi.hpp"
#include "sampler/sampler.hpp"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

std::string fixture(const char* machine) { return std::string(ORVEL_FIXTURES) + "/sampler/" + machine; }

// A writable copy of a fixture tree, removed afterwards.
struct TreeCopy {
    fs::path dir;
    explicit TreeCopy(const char* machine) {
        dir = fs::temp_directory_path() / ("orvel-sampler-" + std::to_string(::getpid()) + "-" + machine);
        // Clears what an interrupted run with the same process id may have left behind, so that no
        // stale file mixes with the fixture.
        fs::remove_all(dir);
        // Links are copied as links, so a relative link in the copy leads to the copy's own files.
        // A write below sys/devices then shows through the links in sys/class.
        fs::copy(fixture(machine), dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    ~TreeCopy() { fs::remove_all(dir); }
    // Replaces the whole content of the file and makes missing parent directories. The stream is a
    // temporary that closes at the end of the statement, so a reader called on the next line sees
    // the complete text.
    void write(const std::string& path, const std::string& text) const {
        fs::create_directories((dir / path).parent_path());
        std::ofstream(dir / path) << text;
    }
};

// Properties in `udevadm info -q property` form, one NAME=value a line.
DeviceProperties read_properties(const std::string& path) {
    DeviceProperties out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos) out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

DeviceProperties desktop_dmi_properties() { return read_properties(fixture("udev") + "/dmi-id.properties"); }

// A failed query and a query without rows both come back as an empty vector. A test that must tell
// them apart calls exec_query itself.
std::vector<Module> module_rows(wmi::Connection& conn) {
    std::vector<Module> modules;
    wmi::Rows* rows = conn.exec_query(wmi::kModuleQuery);
    if (!rows) return modules;
    const wmi::Row* row;
    while (rows->next(&row) == wmi::Next::Row) modules.push_back(*read_module_row(*row));
    return modules;
}

}  // namespace

TEST(ProcStat, BusyShareBetweenRefreshes) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        float busy;  // NaN: no figure
    };
    const Case cases[] = {
        {"busy and idle time", "cpu  100 0 50 800 50 0 0 0 0 0\ncpu0 1 2 3 4\n", "cpu  150 0 100 850 50 0 0 0 0 0\n",
         100.0f * 100 / 150},
        {"no time passed", "cpu  100 0 50 800 50\n", "cpu  100 0 50 800 50\n", NAN},
        // A user counter that wrapped while idle time went on once gave -900 %.
        {"a wrapped counter", "cpu  1000 0 0 100 0\n", "cpu  10 0 0 1200 0\n", 0.0f},
        {"a counter near the top", "cpu  18446744073709551610 0 0 100 0\n", "cpu  18446744073709551615 0 0 105 0\n",
         50.0f},
        {"iowait going back", "cpu  100 0 0 100 50\n", "cpu  200 0 0 150 40\n", 100.0f * 100 / 150},
        {"everything went back", "cpu  100 0 50 800 50\n", "cpu  10 0 5 80 5\n", NAN},
    };
    for (const Case& c : cases) {
        auto a = parse_cpu_times(c.before);
        auto b = parse_cpu_times(c.after);
        ASSERT_TRUE(a && b) << c.name;
        const float busy = busy_percent(*a, *b);
        // NaN is unequal to itself, so an expected NaN needs its own check.
        if (std::isnan(c.busy)) EXPECT_TRUE(std::isnan(busy)) << c.name;
        else EXPECT_FLOAT_EQ(busy, c.busy) << c.name;
    }
    // Rejected in turn: no line for the whole machine, a field that is no number, too few fields,
    // a negative count, and empty text.
    for (const char* bad : {"cpu0 1 2 3 4\n", "cpu  1 2 x 4\n", "cpu  1 2 3\n", "cpu  1 2 3 -4\n", ""})
        EXPECT_EQ(parse_cpu_times(bad), std::nullopt) << bad;
}

TEST(ProcCpuinfo, MegahertzOnlyWhereTheFigureFits) {
    struct Case {
        const char* value;
        std::uint64_t mhz;
    };
    // Fractions are cut off, not rounded, and 0 stands for no usable figure. 1e19 still fits in 64
    // unsigned bits, whose maximum is about 1.8e19, while 1e30 must be turned down before the
    // conversion, which would be undefined. Text after the number also voids it.
    const Case cases[] = {{"2999.999", 2999}, {"4500", 4500}, {"0.5", 0},   {"1e30", 0}, {"1e19", 10'000'000'000'000'000'000u},
                          {"inf", 0},         {"nan", 0},     {"-3000", 0}, {"", 0},     {"3000 MHz", 0}};
    for (const Case& c : cases) EXPECT_EQ(cpuinfo_mhz(c.value), c.mhz) << c.value;
    // A bad figure costs only its own processor's frequency: the entry stays in the list, so the
    // positions of the later ones do not shift.
    auto entries = parse_cpuinfo("processor\t: 0\ncpu MHz\t\t: 1e30\nprocessor\t: 1\ncpu MHz\t\t: 3600.000\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mhz, 0u);
    EXPECT_EQ(entries[1].mhz, 3600u);
}

TEST(ProcMeminfo, TotalAndAvailableInBytes) {
    auto m = parse_meminfo("MemTotal:  2 kB\nMemFree: 1 kB\nMemAvailable:  1 kB\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->total, 2048u);
    EXPECT_EQ(m->available, 1024u);
    // Without a MemAvailable line there is no result at all, rather than a total with a made-up
    // second figure.
    EXPECT_EQ(parse_meminfo("MemTotal: 2 kB\n"), std::nullopt);
}

TEST(ProcSystemReader, DesktopTree) {
    ProcSystemReader r(fixture("desktop"));
    r.refresh_cpu_usage();
    EXPECT_TRUE(std::isnan(r.global_cpu_usage()));  // one reading is no interval
    ASSERT_EQ(r.processors().size(), 4u);
    EXPECT_EQ(r.processors()[0].brand, "Test Ryzen 7 7700X 8-Core Processor");
    EXPECT_EQ(r.physical_core_count(), 2u);  // (package, core) pairs (0,0) and (0,1)
    r.refresh_memory();
    EXPECT_EQ(r.total_memory(), 16384000ull * 1024);
    EXPECT_EQ(r.available_memory(), 4096000ull * 1024);
    r.refresh_cpu_frequency();
    // cpufreq where present (4500, 4400, 0 MHz), /proc/cpuinfo for cpu3 (2999.999 -> 2999).
    std::vector<std::uint64_t> mhz;
    for (const auto& p : r.processors()) mhz.push_back(p.mhz);
    EXPECT_EQ(mhz, (std::vector<std::uint64_t>{4500, 4400, 0, 2999}));
}

TEST(ProcSystemReader, UsageFollowsTheFile) {
    TreeCopy t("desktop");
    ProcSystemReader r(t.dir.string());
    r.refresh_cpu_usage();
    // The fixture's own proc/stat is the first reading and this text the second. The reader has to
    // open or reread the file on each refresh to see the change.
    t.write("proc/stat", "cpu  150 0 100 850 50 0 0 0 0 0\n");
    r.refresh_cpu_usage();
    EXPECT_FLOAT_EQ(r.global_cpu_usage(), 100.0f * 100 / 150);
}

TEST(ProcSystemReader, BareTreeHasNoTopology) {
    ProcSystemReader r(fixture("bare"));
    r.refresh_cpu_usage();
    ASSERT_EQ(r.processors().size(), 2u);
    // Missing facts take different forms: the brand is an empty string, the core count has no
    // value.
    EXPECT_EQ(r.processors()[0].brand, "");
    EXPECT_EQ(r.physical_core_count(), std::nullopt);
    r.refresh_cpu_frequency();
    EXPECT_EQ(r.processors()[0].mhz, 1200u);
    EXPECT_EQ(r.processors()[1].mhz, 0u);
}

TEST(SysfsNetwork, ListAndInterfaceTable) {
    TreeCopy t("desktop");
    SysfsNetwork net(t.dir.string());
    SysfsInterfaceTable table(net);
    net.refresh();
    ASSERT_EQ(net.size(), 4u);
    ASSERT_NE(net.by_name("wlp2s0"), nullptr);
    EXPECT_EQ(net.by_name("wlp2s0")->received, 1000u);

    WifiCounters c;
    collect_wifi_counters(net, table, c);
    ASSERT_EQ(c.entries().size(), 1u);  // wlvirt0 is virtual, enp3s0 wired, lo neither
    EXPECT_EQ(c.entries()[0].luid, 3u);

    // There is no net.refresh() before the next collection, so the interface state has to come
    // from the table at collection time and not from the list.
    t.write("sys/devices/pci0000:00/0000:02:00.0/net/wlp2s0/operstate", "dormant\n");
    collect_wifi_counters(net, table, c);
    EXPECT_TRUE(c.empty());

    // Only the entry in sys/class/net goes. The next refresh must drop the interface from the list
    // and not keep its old counters.
    fs::remove(t.dir / "sys/class/net/enp3s0");
    net.refresh();
    EXPECT_EQ(net.size(), 3u);
    EXPECT_EQ(net.by_name("enp3s0"), nullptr);
}

TEST(SysfsNetwork, InterfaceCreatedAgainUnderItsNameIsLookedUpAgain) {
    TreeCopy t("desktop");
    SysfsNetwork net(t.dir.string());
    SysfsInterfaceTable table(net);
    net.refresh();
    WifiCounters c;
    collect_wifi_counters(net, table, c);
    ASSERT_EQ(c.entries().size(), 1u);
    EXPECT_EQ(c.entries()[0].luid, 3u);

    // A driver reload: the interface goes and comes back with a new index and fresh counters,
    // between two passes.
    const std::string dev = "sys/devices/pci0000:00/0000:02:00.0/net/wlp2s0";
    // The new directory is made while the old one still exists, so the two cannot share an inode
    // number. Deleting first would let the file system hand out the same number again, and the two
    // would be harder to tell apart.
    fs::rename(t.dir / dev, t.dir / (dev + ".old"));
    fs::copy(t.dir / (dev + ".old"), t.dir / dev, fs::copy_options::recursive);
    fs::remove_all(t.dir / (dev + ".old"));
    t.write(dev + "/ifindex", "9\n");
    t.write(dev + "/statistics/rx_bytes", "50\n");
    t.write(dev + "/operstate", "up\n");
    net.refresh();
    collect_wifi_counters(net, table, c);
    ASSERT_EQ(c.entries().size(), 1u);
    // The name is unchanged, so an index remembered by name alone would still give 3 here.
    EXPECT_EQ(c.entries()[0].luid, 9u);
    EXPECT_EQ(c.entries()[0].received, 50u);
}

TEST(SmbiosModules, EmptySlotsAreNotModules) {
    LinuxWmi wmi(fixture("desktop"));
    auto conn = wmi.connect(wmi::kCimv2);
    ASSERT_TRUE(conn);
    // A query that is not answered gives null, not an empty set of rows.
    EXPECT_EQ(conn->exec_query("SELECT * FROM Win32_Processor"), nullptr);
    wmi::Rows* rows = conn->exec_query(wmi::kModuleQuery);
    ASSERT_TRUE(rows);
    std::vector<Module> modules;
    const wmi::Row* row;
    while (rows->next(&row) == wmi::Next::Row) modules.push_back(*read_module_row(*row));
    ModuleSummary s = summarize_modules(modules);
    EXPECT_EQ(s.slots, 2u);
    EXPECT_EQ(s.installed, 17179869184u);  // one plain 8 GiB size, one through the extended size
    EXPECT_EQ(s.memoryType, "DDR4");
    EXPECT_EQ(s.speed, 3200u);
}

TEST(UdevMemoryModules, PropertiesOfTheDmiDevice) {
    // The udev properties describe the same memory as the desktop tree's SMBIOS entries, so the
    // summary must match the one in EmptySlotsAreNotModules.
    ModuleSummary s = summarize_modules(parse_memory_properties(desktop_dmi_properties()));
    EXPECT_EQ(s.slots, 2u);  // slots 0 and 2 are marked empty
    EXPECT_EQ(s.installed, 17179869184u);
    EXPECT_EQ(s.memoryType, "DDR4");
    EXPECT_EQ(s.speed, 3200u);

    struct Case {
        const char* name;
        DeviceProperties properties;
        std::vector<Module> modules;
    };
    // An unrecognised type name gives code 2, while a missing type property leaves the field
    // unset.
    const Case cases[] = {
        {"a type without a name here", {{"MEMORY_DEVICE_0_TYPE", "SDRAM"}}, {Module{std::nullopt, std::nullopt, 2}}},
        {"no size, speed or type", {{"MEMORY_DEVICE_5_LOCATOR", "A1"}}, {Module{}}},
        {"slots in numeric order",
         {{"MEMORY_DEVICE_10_SIZE", "2"}, {"MEMORY_DEVICE_9_SIZE", "1"}},
         {Module{1, std::nullopt, std::nullopt}, Module{2, std::nullopt, std::nullopt}}},
        {"a speed beyond 32 bits", {{"MEMORY_DEVICE_0_CONFIGURED_SPEED_MTS", "4294967296"}}, {Module{}}},
        {"not a slot", {{"MEMORY_DEVICE_X_SIZE", "1"}, {"MEMORY_DEVICE_", "1"}, {"MEMORY_ARRAY_NUM_DEVICES", "2"}}, {}},
    };
    for (const Case& c : cases) {
        auto got = parse_memory_properties(c.properties);
        ASSERT_EQ(got.size(), c.modules.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Capacity, c.modules[i].Capacity) << c.name;
            EXPECT_EQ(got[i].ConfiguredClockSpeed, c.modules[i].ConfiguredClockSpeed) << c.name;
            EXPECT_EQ(got[i].SMBIOSMemoryType, c.modules[i].SMBIOSMemoryType) << c.name;
        }
    }
}

TEST(SmbiosModules, UnreadableEntriesFallBackToUdev) {
    TreeCopy t("desktop");
    bool asked = false;
    // Records whether the fallback was used, since both sources describe two modules and the row
    // count alone would not show it.
    auto properties = [&] {
        asked = true;
        return desktop_dmi_properties();
    };
    // Readable entries are read; udev is not asked.
    EXPECT_EQ(module_rows(*LinuxWmi(t.dir.string(), properties).connect(wmi::kCimv2)).size(), 2u);
    EXPECT_FALSE(asked);

    // As for a normal user: an entry that cannot be opened.
    const fs::path raw = t.dir / "sys/firmware/dmi/entries/17-1/raw";
    // A link to nowhere keeps the entry's name in the directory but cannot be opened, even by
    // root, whom file permissions would not stop.
    fs::remove(raw);
    fs::create_symlink("/nonexistent", raw);
    auto modules = module_rows(*LinuxWmi(t.dir.string(), properties).connect(wmi::kCimv2));
    EXPECT_TRUE(asked);
    ModuleSummary s = summarize_modules(modules);
    // The udev list replaces what was read from the entries. Added to the module that is still
    // readable, it would give more than two slots.
    EXPECT_EQ(s.slots, 2u);
    EXPECT_EQ(s.memoryType, "DDR4");

    // Neither source: the query fails.
    auto none = LinuxWmi(t.dir.string(), [] { return DeviceProperties{}; }).connect(wmi::kCimv2);
    EXPECT_EQ(none->exec_query(wmi::kModuleQuery), nullptr);
}

TEST(SmbiosModules, SizeFieldForms) {
    // Builds one SMBIOS memory device structure, low byte first. The buffer starts longer than any
    // length used here so that every write stays inside it, and is then cut to the given length,
    // so that fields past the end are really absent.
    auto device = [](std::uint16_t size, std::uint8_t length = 0x28, std::uint32_t ext = 0, std::uint16_t speed = 3200) {
        std::vector<std::uint8_t> b(0x5C, 0);
        b[0] = 17;
        b[1] = length;
        b[0x0C] = size & 0xFF;
        b[0x0D] = size >> 8;
        b[0x12] = 26;
        std::memcpy(&b[0x1C], &ext, 4);
        b[0x20] = speed & 0xFF;
        b[0x21] = speed >> 8;
        b.resize(length);
        return b;
    };
    EXPECT_EQ(parse_memory_device(device(0)), std::nullopt);
    // The size counts MiB unless its top bit is set: 1024 MiB is 1 GiB. Size 0 above means an
    // empty slot and gives no module, while 0xFFFF below gives a module of unknown size.
    EXPECT_EQ(parse_memory_device(device(1024))->Capacity, 1ull << 30);
    EXPECT_EQ(parse_memory_device(device(0x8000 | 512))->Capacity, 512ull << 10);  // KiB granularity
    EXPECT_EQ(parse_memory_device(device(0xFFFF))->Capacity, std::nullopt);       // unknown size
    // 0x7FFF sends the reader to the extended size, also in MiB: 65536 MiB is 64 GiB.
    EXPECT_EQ(parse_memory_device(device(0x7FFF, 0x28, 65536))->Capacity, 64ull << 30);
    // A structure of 0x1B bytes ends before the speed field at 0x20. The module still counts, only
    // its speed is unset.
    EXPECT_EQ(parse_memory_device(device(1024, 0x1B))->ConfiguredClockSpeed, std::nullopt);  // too old
    auto other = device(1024);
    // Any type other than 17 is not a memory device, however well the rest would parse.
    other[0] = 16;
    EXPECT_EQ(parse_memory_device(other), std::nullopt);
}

TEST(HwmonSensors, TheProcessorChipsOwnReading) {
    TreeCopy t("desktop");
    auto temperatures = hwmon_temperatures(t.dir.string());
    ASSERT_TRUE(temperatures);
    EXPECT_EQ(temperatures->processor(), 51.25f);  // k10temp's Tctl, not the Tccd1 beside it
    // The file holds thousandths of a degree, so 52000 reads as 52. An unreadable text afterwards
    // gives no value instead of repeating this one.
    t.write("sys/class/hwmon/hwmon2/temp1_input", "52000\n");  // re-read on every call
    EXPECT_EQ(temperatures->processor(), 52.f);
    t.write("sys/class/hwmon/hwmon2/temp1_input", "hot\n");
    EXPECT_EQ(temperatures->processor(), std::nullopt);

    // A tree without a processor sensor gives a null reader, so callers check the pointer before
    // asking for a temperature.
    EXPECT_EQ(hwmon_temperatures(fixture("bare")), nullptr);
    EXPECT_EQ(LinuxWmi(t.dir.string()).connect(wmi::kLibreHardwareMonitor), nullptr);

    struct Case {
        const char* chip;
        const char* label;
        bool processor;
    };
    // Chip and label must both fit: "Tctl" counts on k10temp but not on nct6775, and a single core
    // or Tccd1 does not stand for the processor.
    const Case cases[] = {{"coretemp", "Package id 0", true}, {"coretemp", "Core 0", false},
                          {"k10temp", "Tctl", true},          {"zenpower", "Tdie", true},
                          {"k10temp", "Tccd1", false},        {"nct6775", "Tctl", false}};
    for (const Case& c : cases) EXPECT_EQ(is_processor_sensor(c.chip, c.label), c.processor) << c.chip << " " << c.label;
}

TEST(DrmCards, DiscoveryAndAdapterFacts) {
    auto cards = drm::discover_cards(fixture("desktop"));
    ASSERT_EQ(cards.size(), 2u);  // card0-DP-1 is a connector, not a card
    EXPECT_EQ(cards[0].driver, "amdgpu");
    EXPECT_EQ(cards[0].pci, "0000:03:00.0");
    // The low half packs bus, device and function of the PCI address: bus 3, device 0, function 0
    // is 3 << 8 = 0x300.
    EXPECT_EQ(cards[0].luid_low, 0x300u);
    EXPECT_EQ(cards[0].name, "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
    EXPECT_FALSE(cards[0].software);
    EXPECT_EQ(cards[1].driver, "vkms");
    EXPECT_TRUE(cards[1].software);

    // The address digits are hexadecimal, so device 1f is 31, and the low half is 0xA00 + 0xF8 + 7
    // = 0xAFF. The domain becomes the first number of the pair.
    EXPECT_EQ(drm::luid_from_pci("0001:0a:1f.7"), (std::pair<std::uint32_t, std::uint32_t>{1, 0x0A << 8 | 31 << 3 | 7}));
    EXPECT_EQ(drm::luid_from_pci("vkms"), std::nullopt);
    // The asterisk marks the level in use. Without one there is no figure, not a guess from the
    // list.
    EXPECT_EQ(drm::current_dpm_mhz("0: 500Mhz\n1: 2100Mhz *\n"), 2100u);
    EXPECT_EQ(drm::current_dpm_mhz("0: 500Mhz\n"), std::nullopt);
    // Device 1234 exists only under vendor 10de. The search has to stop at the end of vendor
    // 1002's block instead of taking another vendor's device.
    EXPECT_EQ(drm::pci_ids_name("10de  NVIDIA\n\t1234  X\n1002  AMD\n\t0001  Y\n", 0x1002, 0x1234), std::nullopt);
}

TEST(LinuxServices, DesktopSampleEndToEnd) {
    TreeCopy t("desktop");
    Sampler s = new_sampler(linux_sampler_services(t.dir.string()));
    // new_sampler has already taken the first reading, so these writes must come after it. Done
    // before, they would become the baseline and the first sample would show no change.
    t.write("proc/stat", "cpu  150 0 100 850 50 0 0 0 0 0\n");
    t.write("sys/devices/pci0000:00/0000:02:00.0/net/wlp2s0/statistics/rx_bytes", "3000\n");
    Readings r;
    take_sample(s, kInspectGraphics, r);
    EXPECT_FLOAT_EQ(r.cpu, 100.0f * 100 / 150);
    EXPECT_EQ(r.ramBytes, (16384000ull - 4096000ull) * 1024);
    EXPECT_EQ(r.gpu, 37.0);  // the card's own busy percentage
    EXPECT_EQ(r.hardware.gpuName, "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
    EXPECT_EQ(r.hardware.vram, 17163091968u);
    EXPECT_EQ(r.hardware.vramUsed, 1073741824u);
    EXPECT_EQ(r.hardware.gpuMhz, 2100u);
    EXPECT_EQ(r.hardware.gpuTemp, 45.5f);
    EXPECT_EQ(r.hardware.slots, 2u);
    EXPECT_EQ(r.hardware.cpuMhz, std::nullopt);
    ASSERT_TRUE(r.wifi);
    // The real clock runs here, so the rate for the 2000 new bytes is not fixed and only its sign
    // is checked. The sent counter did not change.
    EXPECT_GT(r.wifi->rx, 0);
    EXPECT_EQ(r.wifi->tx, 0);

    // The same Readings object is reused, so the graphics details of the last sample must be
    // cleared when the processor is inspected.
    take_sample(s, kInspectProcessor, r);
    // The processor at 0 MHz is left out of the mean: 11899 / 3 is 3966 in whole numbers, where
    // dividing by four would give 2974.
    EXPECT_EQ(r.hardware.cpuMhz, (4500u + 4400u + 2999u) / 3);
    EXPECT_EQ(r.hardware.cpuTemp, 51.25f);
    EXPECT_EQ(r.hardware.gpuTemp, std::nullopt);
    EXPECT_EQ(r.hardware.vramUsed, std::nullopt);
}

TEST(LinuxServices, MachineWithoutGraphicsGivesNullGpu) {
    Sampler s = new_sampler(linux_sampler_services(fixture("bare")));
    Readings r;
    take_sample(s, kInspectGraphics, r);
    // Missing hardware has no value, which keeps it apart from a card at 0 % or a silent network.
    EXPECT_EQ(r.gpu, std::nullopt);
    EXPECT_EQ(r.hardware.gpuName, std::nullopt);
    EXPECT_EQ(r.wifi, std::nullopt);
    EXPECT_EQ(r.totalBytes, 1024000u);
    EXPECT_EQ(r.ramBytes, 768000u);
}

TEST(DrmClients, EngineTimeFromFdinfoCountsEachClientOnce) {
    TreeCopy t("intel");
    auto fdinfo = [&](int pid, int fd, int client, std::uint64_t render_ns) {
        const std::string dir = "proc/" + std::to_string(pid);
        // Written in place, as procfs shows new figures through a descriptor kept open.
        t.write(dir + "/fdinfo/" + std::to_string(fd),
                "drm-driver:\ti915\ndrm-pdev:\t0000:00:02.0\ndrm-client-id:\t" + std::to_string(client) +
                    "\ndrm-engine-render:\t" + std::to_string(render_ns) + " ns\ndrm-engine-video:\t0 ns\n");
        const fs::path link = t.dir / dir / "fd" / std::to_string(fd);
        // is_symlink looks at the link itself. A check that follows it would fail on a machine
        // without this device node, and creating the link a second time would throw.
        if (!fs::is_symlink(link)) {
            fs::create_directories(link.parent_path());
            fs::create_symlink("/dev/dri/renderD128", link);
        }
    };
    fdinfo(100, 5, 1, 0);
    fdinfo(100, 6, 1, 0);  // the same client through a second descriptor
    fdinfo(200, 3, 2, 0);
    fs::create_symlink("/dev/null", t.dir / "proc/200/fd/0");  // not a graphics descriptor
    t.write("proc/self/fdinfo/0", "pos: 0\n");

    auto cards = std::make_shared<std::vector<drm::Card>>(drm::discover_cards(t.dir.string()));
    ASSERT_EQ(cards->size(), 1u);
    // The name here is made of the driver and the PCI vendor and device ids.
    EXPECT_EQ(cards->at(0).name, "i915 [8086:46a6]");
    drm::Pdh pdh(t.dir.string(), cards);
    GpuLoadSampler s;
    const auto t0 = SteadyClock::now();
    // Taken before the first collection, so elapsed_ms covers at least the interval the reader
    // measures, and 120 / elapsed_ms is a true lower bound for the load.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sample_gpu_load(s, pdh, t0), std::nullopt);  // opens and takes the first collection
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fdinfo(100, 5, 1, 100'000'000);
    fdinfo(100, 6, 1, 100'000'000);
    fdinfo(200, 3, 2, 20'000'000);
    // The sampler is told that a second has passed, but the load rests on real time: 120 ms over
    // that second would be 12 %, below the lower bound of a normal run. Client 1 counted twice
    // would give 220 ms, above the upper one.
    auto load = sample_gpu_load(s, pdh, t0 + std::chrono::seconds(1));
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(load);
    // 120 ms of engine time in at least 200 ms: client 1 counted once, not twice.
    EXPECT_LE(*load, 60.0 + 1e-9);
    EXPECT_GE(*load, 120.0 / elapsed_ms * 100 - 1e-9);
    // Device 2 of bus 0 gives 2 << 3 = 0x10 as the low half. The render engine did the work; the
    // video engine stayed at 0 ns.
    EXPECT_EQ(s.busiest_engine(), "0x00000000_0x00000010_phys_0_eng_0");

    drm::Kmt kmt(cards);
    d3dkmt::Handle h = 0;
    ASSERT_EQ(kmt.open_adapter_from_luid(0x10, &h), d3dkmt::kSuccess);
    unsigned char node[56] = {};
    ASSERT_EQ(kmt.query_adapter_info(h, d3dkmt::kQueryNodePerfData, node, sizeof node), d3dkmt::kSuccess);
    std::uint64_t hz;
    // The byte buffer has no alignment guarantee for a 64-bit number, so the value is copied out
    // rather than read through a cast pointer.
    std::memcpy(&hz, node + 8, 8);
    EXPECT_EQ(hz, 1'300'000'000u);
    unsigned char perf[64] = {};
    EXPECT_LT(kmt.query_adapter_info(h, d3dkmt::kQueryAdapterPerfData, perf, sizeof perf), 0);  // no sensor
}
