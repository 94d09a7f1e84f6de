#include "sampler/linux/wmi.hpp"

namespace orvel {

std::unique_ptr<wmi::Connection> LinuxWmi::connect(std::string_view ns) {
    if (ns == wmi::kCimv2) return connect_smbios(root_, dmi_properties_);
    return nullptr;  // temperatures come from hwmon_temperatures, not through a namespace
}

}  // namespace orvel
