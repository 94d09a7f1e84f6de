// Argument extraction for command calls. Each function returns the argument converted to its type,
// or rejects the call with the shell's text, which names the argument and the command, and
// returns nothing; the caller then stops.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace orvel::shell {

std::optional<std::string> arg_string(Call& call, std::string_view key);
// A string or null: the outer optional is empty when the call was rejected.
std::optional<std::optional<std::string>> arg_string_or_null(Call& call, std::string_view key);
std::optional<bool> arg_bool(Call& call, std::string_view key);
std::optional<std::uint8_t> arg_u8(Call& call, std::string_view key);
std::optional<std::uint16_t> arg_u16(Call& call, std::string_view key);

std::string unknown_command_text(std::string_view command);
std::string missing_state_text(std::string_view command);

// The state registered with the application, or a rejection when none is.
template <class T>
std::shared_ptr<T> arg_state(Call& call) {
    auto state = call.app ? call.app->state<T>() : nullptr;
    if (!state) call.responder->reject(missing_state_text(call.name));
    return state;
}

}  // namespace orvel::shell
