// The command dispatcher and the settings commands the page calls on the event-loop thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "state/state.hpp"
#include "shell/shell.hpp"

namespace orvel {

inline constexpr std::string_view kInvalidHistoryLength = "Invalid history length";

// The shell's command handler: runs the named command and returns true, or returns false without
// answering when the name is not a command (the shell then rejects the call).
bool dispatch_command(shell::Call& call);

// The compact JSON of a Config: {"endpoint":…,"position":…,"pinned":…,"seconds":…}.
std::string serialize_config(const Config& config);

// Stores the checked endpoint, the history length and the pin state; the rejection text otherwise.
std::optional<std::string_view> configure(State& state, std::string_view endpoint, std::uint16_t seconds,
                                          bool pinned);

// The command entries: each extracts its arguments and answers the call before it returns.
void preferences(shell::Call& call);
void configure_command(shell::Call& call);
void inspect_sensor(shell::Call& call);

}  // namespace orvel
