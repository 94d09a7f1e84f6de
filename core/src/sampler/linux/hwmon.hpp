// The processor temperature from the processor's hwmon chip (/sys/class/hwmon): coretemp,
// k10temp or zenpower, chosen once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sampler/hardware.hpp"

namespace orvel {

// Whether a temperature label is the processor's own reading on chip driver `chip`: the package
// on coretemp, Tctl or Tdie on k10temp and zenpower.
bool is_processor_sensor(std::string_view chip, std::string_view label);

// The first processor chip's first processor reading; null when there is no processor chip.
std::unique_ptr<Temperatures> hwmon_temperatures(const std::string& root);

}  // namespace orvel
