// Argument checking for what the page sends: a command call's arguments and a shell operation's.
// Each read returns the argument converted to its type, or records the shell's text, which names
// the argument and the command or operation, and returns nothing; the caller then stops.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"

namespace orvel::shell {

class ArgReader {
public:
    // `kind` is "Command" or "Operation"; `args` outlives the reader.
    ArgReader(std::string_view kind, std::string_view name, const nlohmann::json& args)
        : kind_(kind), name_(name), args_(args) {}

    std::optional<std::string> text(std::string_view key);
    // A string or null (a missing argument reads as null): the outer optional is empty on failure.
    std::optional<std::optional<std::string>> text_or_null(std::string_view key);
    std::optional<bool> boolean(std::string_view key);
    // A non-negative JSON integer up to `max`; `expected` names the range in the failure text.
    std::optional<std::uint64_t> unsigned_up_to(std::string_view key, std::uint64_t max, std::string_view expected);
    // A finite number from `lo` to `hi`.
    std::optional<double> number_within(std::string_view key, double lo, double hi, std::string_view expected);

    // The text of the first failed read; later reads do not replace it.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    const nlohmann::json* find(std::string_view key);
    const nlohmann::json* require(std::string_view key);  // records the failure when missing
    void fail(std::string text);
    void invalid(std::string_view key, std::string_view expected);

    std::string_view kind_, name_;
    const nlohmann::json& args_;
    std::optional<std::string> failure_;
};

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
