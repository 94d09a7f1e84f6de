// The two management namespaces the hardware probe asks for, served from Linux sources: memory
// modules from the SMBIOS memory-device entries, temperatures from the processor's hwmon chip.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sampler/hardware.hpp"
#include "sampler/sysfs.hpp"
#include "sampler/wmi.hpp"

namespace orvel {

// One SMBIOS memory-device structure (type 17); nullopt for another type, a short structure or
// an empty slot (size 0).
std::optional<Module> parse_memory_device(std::span<const std::uint8_t> raw);
// The row name a hwmon temperature label gets, for the chip driver `chip`.
std::string sensor_name(std::string_view chip, std::string_view label, unsigned index);

class LinuxWmi final : public wmi::Client {
public:
    explicit LinuxWmi(std::string root) : root_(std::move(root)) {}
    std::unique_ptr<wmi::Connection> connect(std::string_view ns) override;

private:
    std::string root_;
};

}  // namespace orvel
