/*
 * Turns udev's flat list of name and value pairs for the DMI device into memory modules.
 * read_dmi_properties fetches the pairs through libudev, and parse_memory_properties groups them
 * by the slot number inside each name. That list is all the two share, so the parsing itself
 * touches no device.
 */
#include "sampler/linux/udev_memory.hpp"

#include <libudev.h>

#include <map>
#include <string_view>

#include "util/text.hpp"

namespace orvel {

namespace {

// The SMBIOS memory-device type codes of the names udev writes; the names the hardware
// description shows, and "Unknown" (2) for any other, so that mixed types stay unequal.
std::uint32_t smbios_type_code(std::string_view name) {
    static constexpr std::pair<std::string_view, std::uint32_t> kCodes[] = {
        {"DDR", 18},    {"DDR2", 19},   {"DDR3", 24},   {"DDR4", 26},  {"LPDDR", 27},
        {"LPDDR2", 28}, {"LPDDR3", 29}, {"LPDDR4", 30}, {"DDR5", 34},  {"LPDDR5", 35},
    };
    for (const auto& [n, code] : kCodes)
        if (n == name) return code;
    return 2;
}

struct Slot {
    bool empty = false;
    Module module;
};

}  // namespace

// What follows the prefix is cut at its first underscore: MEMORY_DEVICE_3_SIZE gives index 3 and
// field SIZE. A name without that underscore, or without a number before it, is skipped.
std::vector<Module> parse_memory_properties(const DeviceProperties& properties) {
    constexpr std::string_view kPrefix = "MEMORY_DEVICE_";
    // Ordered by number, so slot 10 follows slot 2 whatever order the properties come in.
    std::map<std::uint64_t, Slot> slots;
    for (const auto& [name, value] : properties) {
        std::string_view key = name;
        if (!key.starts_with(kPrefix)) continue;
        key.remove_prefix(kPrefix.size());
        const auto underscore = key.find('_');
        if (underscore == std::string_view::npos) continue;
        auto index = text::parse_u64(key.substr(0, underscore));
        if (!index) continue;
        const std::string_view field = key.substr(underscore + 1);
        // A numbered property creates its slot even when its field is not read below, and a slot
        // without PRESENT=0 counts as filled.
        Slot& slot = slots[*index];
        if (field == "PRESENT") {
            slot.empty = value == "0";
        } else if (field == "SIZE") {
            slot.module.Capacity = text::parse_u64(value);
        } else if (field == "CONFIGURED_SPEED_MTS") {
            auto speed = text::parse_u64(value);
            // A speed beyond 32 bits is dropped rather than cut short by the cast.
            if (speed && *speed <= UINT32_MAX) slot.module.ConfiguredClockSpeed = static_cast<std::uint32_t>(*speed);
        } else if (field == "TYPE") {
            slot.module.SMBIOSMemoryType = smbios_type_code(value);
        }
    }
    std::vector<Module> modules;
    for (const auto& [index, slot] : slots)
        if (!slot.empty) modules.push_back(slot.module);
    return modules;
}

DeviceProperties read_dmi_properties() {
    DeviceProperties out;
    udev* u = udev_new();
    if (!u) return out;
    if (udev_device* d = udev_device_new_from_syspath(u, "/sys/devices/virtual/dmi/id")) {
        for (udev_list_entry* e = udev_device_get_properties_list_entry(d); e; e = udev_list_entry_get_next(e)) {
            const char* value = udev_list_entry_get_value(e);
            // Copied into strings of our own, since libudev's text goes away with the device
            // released below.
            out.emplace_back(udev_list_entry_get_name(e), value ? value : "");
        }
        udev_device_unref(d);
    }
    udev_unref(u);
    return out;
}

}  // namespace orvel
