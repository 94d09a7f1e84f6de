// The power figures from /sys/class/power_supply under a root path. Line power is a supply of
// type Mains or USB; the system's batteries are those of type Battery whose scope is not Device
// (a mouse's or a headset's battery). Saver is the low-power platform profile. A machine with
// neither line supplies nor batteries reports mains power, as a desktop computer does.
#pragma once

#include <filesystem>

#include "tasks/power.hpp"

namespace orvel::tasks {

class SysfsPower final : public PowerSource {
public:
    explicit SysfsPower(std::filesystem::path root = "/") : root_(std::move(root)) {}
    std::optional<SystemPowerStatus> system_power_status() override;
    std::uint64_t tick_count_ms() override;  // the boot-time clock, which counts suspend too

private:
    std::filesystem::path root_;
};

}  // namespace orvel::tasks
