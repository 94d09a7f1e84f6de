// Temperatures from the processor's hwmon chip (/sys/class/hwmon), served as the sensor query of
// the hardware-monitor namespace.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sampler/wmi.hpp"

namespace orvel {

// The row name a hwmon temperature label gets, for the chip driver `chip`.
std::string sensor_name(std::string_view chip, std::string_view label, unsigned index);

// The first processor chip's inputs; null when there is none.
std::unique_ptr<wmi::Connection> connect_hwmon(const std::string& root);

}  // namespace orvel
