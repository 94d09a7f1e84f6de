/*
 * Turns raw power figures into a status whose unknown parts stay empty, and panel names into
 * settings addresses. The figures pass from the source through the range checks to the JSON text,
 * while a panel name must be in the fixed table before the opener is called. No state is kept
 * between calls.
 */
#include "tasks/power.hpp"

#include <array>
#include <utility>

#include "util/json_writer.hpp"

namespace orvel::tasks {

namespace {

constexpr std::uint8_t kNoSystemBattery = 0x80;

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kPanels{{
    {"wifi", "ms-settings:network-wifi"},
    {"apps", "ms-settings:appsfeatures"},
    {"power", "ms-settings:powersleep"},
    {"sound", "ms-settings:sound"},
    {"volume", "ms-settings:apps-volume"},
    {"display", "ms-settings:display"},
    {"networks", "ms-availablenetworks:"},
    {"bluetooth", "ms-settings:bluetooth"},
}};

}  // namespace

PowerStatus power_status(PowerSource& source) {
    const auto status = source.system_power_status();
    PowerStatus out;
    // Set before the figures are checked, so uptime is reported even when they can't be read;
    // 59,999 ms gives 59.
    out.uptime = source.tick_count_ms() / 1000;
    if (!status) return out;
    if (status->ac_line_status <= 1) out.plugged = status->ac_line_status == 1;
    // An unknown flag of 255 also has bit 0x80 set, so it leaves the battery empty even beside a
    // plausible percentage.
    if (status->battery_life_percent <= 100 && !(status->battery_flag & kNoSystemBattery))
        out.battery = status->battery_life_percent;
    out.saver = status->system_status_flag == 1;
    return out;
}

std::string power_status_json(const PowerStatus& status) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.field("battery", status.battery);
    w.field("plugged", status.plugged);
    w.field("uptime", status.uptime);
    w.field("saver", status.saver);
    w.end_object();
    return out;
}

std::optional<std::string_view> panel_address(std::string_view panel) {
    for (const auto& [name, address] : kPanels)
        if (name == panel) return address;
    return std::nullopt;
}

std::optional<std::string_view> open_panel(PanelOpener& opener, std::string_view panel) {
    const auto address = panel_address(panel);
    if (!address) return kUnknownPanel;
    if (!opener.open(*address)) return kPanelFailed;
    return std::nullopt;
}

}  // namespace orvel::tasks
