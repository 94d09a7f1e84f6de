// The system-information reader on Linux: /proc/stat, /proc/cpuinfo, /proc/meminfo, cpufreq
// and the processor topology, below a root path.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sampler/system_info.hpp"
#include "util/linux/sysfs.hpp"
#include "util/text.hpp"

namespace orvel {

// The first /proc/stat "cpu" line's figures: user nice system idle iowait irq softirq steal
// (guest time is already inside user); missing trailing figures are 0.
struct CpuTimes {
    static constexpr std::size_t kIdle = 3, kIowait = 4;
    std::array<std::uint64_t, 8> ticks{};
};
std::optional<CpuTimes> parse_cpu_times(std::string_view proc_stat);
// Busy percent between two readings, from 0 to 100; NaN when no time passed.
float busy_percent(const CpuTimes& before, const CpuTimes& after);

// MemTotal and MemAvailable of /proc/meminfo, in bytes.
struct MemoryFigures {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};
std::optional<MemoryFigures> parse_meminfo(std::string_view meminfo);

// The processors of /proc/cpuinfo: logical id, brand ("model name") and "cpu MHz".
struct CpuinfoEntry {
    unsigned id = 0;
    std::string brand;
    std::uint64_t mhz = 0;
};
std::vector<CpuinfoEntry> parse_cpuinfo(std::string_view cpuinfo);
// A "cpu MHz" value in whole megahertz; 0 when it is not a positive number that fits.
std::uint64_t cpuinfo_mhz(std::string_view value);

class ProcSystemReader final : public SystemReader {
public:
    explicit ProcSystemReader(std::string root);

    void refresh_cpu_usage() override;
    void refresh_memory() override;
    void refresh_cpu_frequency() override;

    float global_cpu_usage() const override { return usage_; }
    std::span<const Processor> processors() const override { return processors_; }
    std::optional<std::uint64_t> physical_core_count() const override { return cores_; }
    std::uint64_t total_memory() const override { return memory_.total; }
    std::uint64_t available_memory() const override { return memory_.available; }

private:
    void load_processors();

    std::string root_;
    sysfs::Fd stat_, meminfo_, cpuinfo_;
    std::vector<sysfs::Fd> cur_freq_;  // per processor, invalid where cpufreq is absent
    bool loaded_ = false;
    std::vector<Processor> processors_;
    std::optional<std::uint64_t> cores_;
    std::optional<CpuTimes> last_;
    float usage_ = __builtin_nanf("");
    MemoryFigures memory_;
    std::string buf_;
};

}  // namespace orvel
