// Memory modules from udev's memory-device properties of the DMI device, which a normal user can
// read where the raw SMBIOS entries are root's alone.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sampler/hardware.hpp"

namespace orvel {

// A device's properties as udev keeps them: name, value.
using DeviceProperties = std::vector<std::pair<std::string, std::string>>;

// One module per slot of the MEMORY_DEVICE_<n>_* properties that is not marked empty
// (PRESENT=0), in slot order; the type name is turned back into its SMBIOS code.
std::vector<Module> parse_memory_properties(const DeviceProperties& properties);

// The properties of /sys/devices/virtual/dmi/id through libudev; empty when there are none.
DeviceProperties read_dmi_properties();

}  // namespace orvel
