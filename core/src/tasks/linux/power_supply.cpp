/*
 * Derives one power status from the sysfs power supply entries, and a millisecond tick from the
 * boot clock. A pass over the directory sorts the entries into line supplies, which settle the
 * line state, and system batteries, whose readings are collected first and then combined into one
 * percentage, from which the flag follows. An attribute that cannot be read counts as absent and
 * does not fail the query.
 */
#include "tasks/linux/power_supply.hpp"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <vector>

namespace orvel::tasks {

namespace {

namespace fs = std::filesystem;

// Stands for unknown in the line state, the flag and the percentage alike.
constexpr std::uint8_t kUnknown = 255;
// Bits of the battery flag. kUnknown has all of them set, so compare with it before testing a bit.
constexpr std::uint8_t kHigh = 1, kLow = 2, kCritical = 4, kCharging = 8, kNoSystemBattery = 0x80;

// The first line of a small sysfs file, or nothing when it cannot be read.
std::optional<std::string> attribute(const fs::path& dir, const char* name) {
    std::ifstream in(dir / name);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

// sysfs gives energy in µWh and charge in µAh. Anything past a megawatt-hour is a broken driver,
// not a battery, and keeps every sum and product below far from wrapping.
constexpr std::uint64_t kMaxPlausibleAmount = 1'000'000'000'000;

// The whole line must be an unsigned decimal: "85" passes, while "-1", "85%" and an empty line
// give nothing.
std::optional<std::uint64_t> number(const fs::path& dir, const char* name) {
    const auto text = attribute(dir, name);
    if (!text) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc{} || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// For energy and charge only; combined_percent checks the range of a capacity itself.
std::optional<std::uint64_t> amount(const fs::path& dir, const char* name) {
    const auto value = number(dir, name);
    if (value && *value > kMaxPlausibleAmount) return std::nullopt;
    return value;
}

struct Battery {
    std::optional<std::uint64_t> now, full, capacity;
    std::string status;
};

// Percent of all batteries together: by energy (or charge) when every one tells it, else the
// mean of their capacities; unknown when neither is readable for all.
std::uint8_t combined_percent(const std::vector<Battery>& batteries) {
    // Expects at least one battery, since both results divide by a total over the list.
    std::uint64_t now = 0, full = 0, capacity = 0;
    bool by_amount = true, by_capacity = true;
    for (const auto& b : batteries) {
        // Once false it stays false: one battery without usable amounts rules out the sum for all,
        // as a partial sum would misstate the whole.
        by_amount = by_amount && b.now && b.full && *b.full > 0;
        by_capacity = by_capacity && b.capacity && *b.capacity <= 100;
        if (by_amount)
            by_amount = !__builtin_add_overflow(now, *b.now, &now) && !__builtin_add_overflow(full, *b.full, &full);
        if (by_capacity) capacity += *b.capacity;
    }
    // Adding half of full rounds to the nearest percent: 50 of 90 gives (5000 + 45) / 90 = 56. The
    // cap covers batteries that report more than their full amount.
    std::uint64_t scaled = 0;
    if (by_amount && !__builtin_mul_overflow(now, 100, &scaled) && !__builtin_add_overflow(scaled, full / 2, &scaled))
        return static_cast<std::uint8_t>(std::min<std::uint64_t>(100, scaled / full));
    // The mean is cut, not rounded: 80 and 85 give 82.
    if (by_capacity) return static_cast<std::uint8_t>(capacity / batteries.size());
    return kUnknown;
}

// From 33 to 66 percent no level bit is set. Below 5 the low and critical bits go together: 4
// percent while charging gives 2 + 4 + 8 = 14.
std::uint8_t battery_flag(std::uint8_t percent, bool charging) {
    if (percent == kUnknown) return kUnknown;
    std::uint8_t flag = percent > 66 ? kHigh : percent < 33 ? kLow : 0;
    if (percent < 5) flag |= kCritical;
    if (charging) flag |= kCharging;
    return flag;
}

// 1 when a battery says it takes power, 0 when one runs down, else unknown.
std::uint8_t line_from_batteries(const std::vector<Battery>& batteries) {
    std::uint8_t line = kUnknown;
    for (const auto& b : batteries) {
        // A battery running down outweighs what the others say, wherever it stands in the list.
        if (b.status == "Discharging") return 0;
        if (b.status == "Charging" || b.status == "Full" || b.status == "Not charging") line = 1;
    }
    return line;
}

}  // namespace

std::optional<SystemPowerStatus> SysfsPower::system_power_status() {
    std::error_code ec;
    fs::directory_iterator entries(root_ / "sys/class/power_supply", ec);
    if (ec) return std::nullopt;

    std::vector<Battery> batteries;
    bool any_line = false, online = false, line_unknown = false;
    for (const auto& entry : entries) {
        const fs::path dir = entry.path();
        const auto type = attribute(dir, "type");
        if (type == "Mains" || type == "USB") {
            any_line = true;
            const auto state = attribute(dir, "online");
            if (state == "1") online = true;
            else if (state != "0") line_unknown = true;
        } else if (type == "Battery") {
            // A missing scope counts as the system's own; another scope, such as "Device", marks a
            // peripheral's battery. Likewise only an explicit "0" in present drops a battery.
            const auto scope = attribute(dir, "scope");
            if (scope && *scope != "System") continue;
            if (attribute(dir, "present") == "0") continue;
            Battery b;
            b.now = amount(dir, "energy_now");
            b.full = amount(dir, "energy_full");
            // Both values are read again, so that now and full stay in the same unit.
            if (!b.now || !b.full) {
                b.now = amount(dir, "charge_now");
                b.full = amount(dir, "charge_full");
            }
            b.capacity = number(dir, "capacity");
            b.status = attribute(dir, "status").value_or("");
            batteries.push_back(std::move(b));
        }
    }

    SystemPowerStatus status;
    // One supply online is enough. Otherwise one unreadable supply makes the state unknown, and 0
    // needs each of them to read "0". Without line supplies the batteries decide; with no battery
    // either, line power is assumed.
    if (any_line) status.ac_line_status = online ? 1 : line_unknown ? kUnknown : 0;
    else if (!batteries.empty()) status.ac_line_status = line_from_batteries(batteries);
    else status.ac_line_status = 1;

    if (batteries.empty()) {
        status.battery_flag = kNoSystemBattery;
        status.battery_life_percent = kUnknown;
    } else {
        status.battery_life_percent = combined_percent(batteries);
        bool charging = false;
        for (const auto& b : batteries) charging = charging || b.status == "Charging";
        status.battery_flag = battery_flag(status.battery_life_percent, charging);
    }
    // A missing profile file compares unequal and gives 0.
    status.system_status_flag = attribute(root_ / "sys/firmware/acpi", "platform_profile") == "low-power" ? 1 : 0;
    return status;
}

std::uint64_t SysfsPower::tick_count_ms() {
    timespec now{};
    // This clock keeps counting during suspend, so a difference of two ticks includes time asleep.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

}  // namespace orvel::tasks
