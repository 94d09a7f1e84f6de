// The radio commands' jobs: the first radio of a kind, its name and power state, and switching it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/shell.hpp"
#include "tasks/job.hpp"
#include "tasks/runtime_frame.hpp"
#include "wireless/radios.hpp"

namespace orvel::wireless {

struct RadioInfo {
    std::string name;
    std::string state;  // "on", "off", "disabled" or "unknown"
    bool operator==(const RadioInfo&) const = default;
};

inline constexpr std::string_view kUnknownRadio = "Unknown radio.";
inline constexpr std::string_view kNoRadio = "No compatible radio detected.";
inline constexpr std::string_view kRadioControlled = "Windows controls this radio. Open Settings to change it.";
inline constexpr std::string_view kChangeRefused = "Windows did not allow the change.";

// The radio kind that `kind` names exactly ("bluetooth", "wifi"), or none.
std::optional<RadioKind> radio_kind_of(std::string_view kind);
std::string_view radio_state_text(std::int32_t state);

// The first radio of that kind in the system's order, or the text to answer.
std::variant<std::unique_ptr<Radio>, tasks::Message> find_radio(Radios& radios, std::string_view kind,
                                                                tasks::SystemMessages& messages);
tasks::Outcome<RadioInfo> radio_info_of(Radio& radio, tasks::SystemMessages& messages);

tasks::Outcome<RadioInfo> radio_info_job(tasks::RuntimeFrame& frame, Radios& radios, std::string_view kind);
// The access request is started on the event loop of `app`; the request holds `radios` until it
// has run there, even when the job stopped waiting for it.
tasks::Outcome<tasks::Nothing> radio_set_job(tasks::RuntimeFrame& frame, std::shared_ptr<Radios> radios,
                                             shell::App& app, std::string_view kind, bool on);

std::string radio_info_json(const RadioInfo& info);

}  // namespace orvel::wireless
