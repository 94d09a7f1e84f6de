// Memory modules from the SMBIOS memory-device entries (/sys/firmware/dmi/entries/17-*), or from
// udev's properties of them, served as the module query of the CIMV2 namespace.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "sampler/hardware.hpp"
#include "sampler/linux/udev_memory.hpp"
#include "sampler/wmi.hpp"

namespace orvel {

// One SMBIOS memory-device structure (type 17); nullopt for another type, a short structure or
// an empty slot (size 0).
std::optional<Module> parse_memory_device(std::span<const std::uint8_t> raw);

// Where the raw entries cannot be read, the module query asks `properties` (udev's reading of
// them, read_dmi_properties) instead.
using DmiProperties = std::function<DeviceProperties()>;
std::unique_ptr<wmi::Connection> connect_smbios(const std::string& root, DmiProperties properties);

}  // namespace orvel
