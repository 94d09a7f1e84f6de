/*
 * Turns the text of /proc and cpufreq files into load, memory and processor figures.
 * ProcSystemReader keeps its files open and re-reads them at each refresh, passing the text to
 * parse functions that touch no files themselves. The first refresh_cpu_usage also loads the
 * processor list; until then refresh_cpu_frequency has nothing to update. Usage is the difference
 * between two readings, so the first refresh leaves it NaN. processors_ and cur_freq_ share one
 * index, the order of the blocks in cpuinfo.
 */
#include "sampler/linux/procfs.hpp"

#include <charconv>
#include <cmath>
#include <set>
#include <utility>

namespace orvel {

namespace {

// Cuts the next word off the front of s and leaves s at the delimiter behind it; an empty result
// means the line holds no further word.
std::string_view next_word(std::string_view& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) {
        s = {};
        return {};
    }
    s.remove_prefix(b);
    std::size_t e = s.find_first_of(" \t\n");
    std::string_view w = s.substr(0, e);
    s.remove_prefix(e == std::string_view::npos ? s.size() : e);
    return w;
}

// "key : value" split of a cpuinfo line.
std::pair<std::string_view, std::string_view> split_colon(std::string_view line) {
    auto c = line.find(':');
    if (c == std::string_view::npos) return {text::trim(line), {}};
    return {text::trim(line.substr(0, c)), text::trim(line.substr(c + 1))};
}

}  // namespace

// The number must fill the whole value, so "2400 MHz" gives 0. The cast drops the fraction:
// "2399.998" gives 2399. Testing !(mhz > 0) also turns away NaN, for which every ordering
// comparison is false.
std::uint64_t cpuinfo_mhz(std::string_view value) {
    double mhz = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), mhz);
    // Whole megahertz; a figure no 64-bit count can hold (1e30) is no figure.
    if (ec != std::errc() || p != value.data() + value.size() || !(mhz > 0) || !(mhz < 0x1p64)) return 0;
    return static_cast<std::uint64_t>(mhz);
}

std::optional<CpuTimes> parse_cpu_times(std::string_view stat) {
    std::string_view line = stat.substr(0, stat.find('\n'));
    if (next_word(line) != "cpu") return std::nullopt;
    CpuTimes t;
    std::size_t n = 0;
    for (; n < t.ticks.size(); ++n) {
        std::string_view w = next_word(line);
        if (w.empty()) break;
        auto v = text::parse_u64(w);
        if (!v) return std::nullopt;
        t.ticks[n] = *v;
    }
    // The fourth figure is idle, without which no busy share can be worked out; the figures after
    // it may be missing and stay 0.
    if (n < 4) return std::nullopt;
    return t;
}

// From user 100, idle 300 to user 150, idle 450 the total grows by 200 and idle by 150, so the
// result is 25. Time spent waiting for I/O counts as idle.
float busy_percent(const CpuTimes& before, const CpuTimes& after) {
    // Each figure on its own: one that went back (wrapped, or iowait, which may) counts nothing
    // for this interval instead of making the share negative or above 100.
    std::uint64_t total = 0, idle = 0;
    for (std::size_t i = 0; i < after.ticks.size(); ++i) {
        const std::uint64_t d = after.ticks[i] >= before.ticks[i] ? after.ticks[i] - before.ticks[i] : 0;
        total += d;
        if (i == CpuTimes::kIdle || i == CpuTimes::kIowait) idle += d;
    }
    if (total == 0) return NAN;
    return static_cast<float>(static_cast<double>(total - idle) / static_cast<double>(total) * 100.0);
}

std::optional<MemoryFigures> parse_meminfo(std::string_view text) {
    std::optional<std::uint64_t> total, available;
    for (text::Lines lines(text); auto next = lines.next();) {
        const std::string_view line = *next;
        auto [key, value] = split_colon(line);
        if (key != "MemTotal" && key != "MemAvailable") continue;
        std::string_view rest = value;
        auto kb = text::parse_u64(next_word(rest));
        if (!kb) continue;
        (key == "MemTotal" ? total : available) = *kb * 1024;
    }
    if (!total || !available) return std::nullopt;
    // Capped so that total minus available cannot wrap below zero in unsigned arithmetic.
    return MemoryFigures{*total, std::min(*available, *total)};
}

std::vector<CpuinfoEntry> parse_cpuinfo(std::string_view text) {
    std::vector<CpuinfoEntry> out;
    for (text::Lines lines(text); auto next = lines.next();) {
        const std::string_view line = *next;
        auto [key, value] = split_colon(line);
        if (key == "processor") {
            auto id = text::parse_u64(value);
            // A block whose id is not a number takes its position instead: after two earlier
            // blocks it gets 2.
            out.push_back({id ? static_cast<unsigned>(*id) : static_cast<unsigned>(out.size()), {}, 0});
        } else if (!out.empty() && key == "model name") {
            out.back().brand.assign(value);
        } else if (!out.empty() && key == "cpu MHz") {
            out.back().mhz = cpuinfo_mhz(value);
        }
    }
    return out;
}

ProcSystemReader::ProcSystemReader(std::string root) : root_(std::move(root)) {}

void ProcSystemReader::load_processors() {
    // Set before anything is read, so a cpuinfo that cannot be opened leaves the list empty for
    // good instead of being tried at each refresh.
    loaded_ = true;
    std::string path;
    sysfs::join(path, root_, "/proc/cpuinfo");
    cpuinfo_ = sysfs::open_read(path);
    std::vector<CpuinfoEntry> entries = parse_cpuinfo(sysfs::pread_all(cpuinfo_.get(), buf_));

    // Core ids can repeat from one package to the next, so a core is the pair of both: eight
    // threads on four cores leave four pairs. A single processor lacking either id leaves cores_
    // unset rather than too low.
    std::set<std::pair<std::uint64_t, std::uint64_t>> cores;
    bool topology_ok = !entries.empty();
    char small[64];
    for (const CpuinfoEntry& e : entries) {
        processors_.push_back({e.brand, e.mhz});
        const std::string cpu = "/sys/devices/system/cpu/cpu" + std::to_string(e.id);
        sysfs::join(path, root_, cpu + "/cpufreq/scaling_cur_freq");
        cur_freq_.push_back(sysfs::open_read(path));
        sysfs::join(path, root_, cpu + "/topology/physical_package_id");
        auto package = text::parse_u64(sysfs::read_small(path, small, sizeof small));
        sysfs::join(path, root_, cpu + "/topology/core_id");
        auto core = text::parse_u64(sysfs::read_small(path, small, sizeof small));
        if (package && core) cores.emplace(*package, *core);
        else topology_ok = false;
    }
    if (topology_ok) cores_ = cores.size();
}

void ProcSystemReader::refresh_cpu_usage() {
    if (!loaded_) load_processors();
    if (!stat_) {
        std::string path;
        sysfs::join(path, root_, "/proc/stat");
        stat_ = sysfs::open_read(path);
    }
    char buf[512];  // only the first line is needed
    auto now = parse_cpu_times(sysfs::pread_into(stat_.get(), buf, sizeof buf));
    // A reading that fails gives NaN for this refresh but keeps last_, so the next good one is
    // measured over the longer interval.
    usage_ = (now && last_) ? busy_percent(*last_, *now) : NAN;
    if (now) last_ = now;
}

void ProcSystemReader::refresh_memory() {
    if (!meminfo_) {
        std::string path;
        sysfs::join(path, root_, "/proc/meminfo");
        meminfo_ = sysfs::open_read(path);
    }
    char buf[4096];  // MemTotal and MemAvailable come first
    auto m = parse_meminfo(sysfs::pread_into(meminfo_.get(), buf, sizeof buf));
    // A failed read resets both figures to 0 instead of leaving the previous ones standing.
    memory_ = m ? *m : MemoryFigures{};
}

void ProcSystemReader::refresh_cpu_frequency() {
    bool need_cpuinfo = false;
    char buf[64];
    for (std::size_t i = 0; i < processors_.size(); ++i) {
        auto khz = text::parse_u64(sysfs::pread_into(cur_freq_[i].get(), buf, sizeof buf));
        // cpufreq counts in kHz: 2400000 becomes 2400 MHz.
        if (khz) processors_[i].mhz = *khz / 1000;
        else need_cpuinfo = true;
    }
    if (!need_cpuinfo) return;
    // Processors without cpufreq take the figure /proc/cpuinfo shows.
    std::string_view text = sysfs::pread_all(cpuinfo_.get(), buf_);
    std::size_t index = 0;
    bool seen = false;
    for (text::Lines lines(text); auto next = lines.next();) {
        const std::string_view line = *next;
        auto [key, value] = split_colon(line);
        if (key == "processor") {
            // Counts blocks rather than using their ids, to match the order in which
            // load_processors filled the vectors: with ids 0 and 4 the second block is index 1.
            // The first block must not advance it, hence seen.
            if (seen) ++index;
            seen = true;
        } else if (key == "cpu MHz" && index < processors_.size() && !cur_freq_[index]) {
            processors_[index].mhz = cpuinfo_mhz(value);
        }
    }
}

}  // namespace orvel
