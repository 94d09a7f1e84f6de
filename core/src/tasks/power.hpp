// Power status and settings panels behind the Tools view. Both commands run at once on the
// event-loop thread, so their backends read a few small files or start a program and return.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::tasks {

// The system's power figures in the form the rules read them.
struct SystemPowerStatus {
    std::uint8_t ac_line_status = 255;          // 0 offline, 1 online, 255 unknown
    std::uint8_t battery_flag = 255;            // 0x80: no system battery; 255: unknown
    std::uint8_t battery_life_percent = 255;    // 0–100, 255 unknown
    std::uint8_t system_status_flag = 0;        // 1: battery saver on
};

class PowerSource {
public:
    virtual ~PowerSource() = default;
    // Nothing when the power figures cannot be read at all.
    virtual std::optional<SystemPowerStatus> system_power_status() = 0;
    virtual std::uint64_t tick_count_ms() = 0;  // milliseconds since the system started
};

struct PowerStatus {
    std::optional<std::uint8_t> battery;
    std::optional<bool> plugged;
    std::uint64_t uptime = 0;  // whole seconds
    bool saver = false;
};

PowerStatus power_status(PowerSource& source);
// {"battery":…,"plugged":…,"uptime":…,"saver":…}
std::string power_status_json(const PowerStatus& status);

inline constexpr std::string_view kUnknownPanel = "Unknown Windows panel.";
inline constexpr std::string_view kPanelFailed = "Windows could not open this panel.";

// Opens a settings address without waiting for the program; false when nothing could open it.
class PanelOpener {
public:
    virtual ~PanelOpener() = default;
    virtual bool open(std::string_view address) = 0;
};

// The settings address of a panel name, matched whole and case-sensitively.
std::optional<std::string_view> panel_address(std::string_view panel);

// Nothing on success, else the rejection text.
std::optional<std::string_view> open_panel(PanelOpener& opener, std::string_view panel);

}  // namespace orvel::tasks
