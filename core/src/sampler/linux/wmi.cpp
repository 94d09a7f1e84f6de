#include "sampler/linux/wmi.hpp"

#include "sampler/linux/hwmon.hpp"
#include "sampler/linux/smbios.hpp"

namespace orvel {

std::unique_ptr<wmi::Connection> LinuxWmi::connect(std::string_view ns) {
    if (ns == wmi::kCimv2) return connect_smbios(root_, dmi_properties_);
    if (ns == wmi::kLibreHardwareMonitor) return connect_hwmon(root_);
    return nullptr;
}

}  // namespace orvel
