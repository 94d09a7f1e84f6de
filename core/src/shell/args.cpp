#include "shell/args.hpp"

#include <limits>

namespace orvel::shell {

namespace {

const nlohmann::json* find(Call& call, std::string_view key) {
    if (!call.args.is_object()) return nullptr;
    auto it = call.args.find(key);
    return it == call.args.end() ? nullptr : &*it;
}

void reject_missing(Call& call, std::string_view key) {
    call.responder->reject("Command " + call.name + " is missing its argument " + std::string(key) + ".");
}

void reject_type(Call& call, std::string_view key, std::string_view expected) {
    call.responder->reject("Command " + call.name + " got an invalid argument " + std::string(key) +
                           ": expected " + std::string(expected) + ".");
}

template <class T>
std::optional<T> arg_unsigned(Call& call, std::string_view key, std::string_view expected) {
    const auto* v = find(call, key);
    if (!v) {
        reject_missing(call, key);
        return std::nullopt;
    }
    if (v->is_number_unsigned()) {
        auto n = v->get<std::uint64_t>();
        if (n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
    }
    reject_type(call, key, expected);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> arg_string(Call& call, std::string_view key) {
    const auto* v = find(call, key);
    if (!v) {
        reject_missing(call, key);
        return std::nullopt;
    }
    if (!v->is_string()) {
        reject_type(call, key, "a string");
        return std::nullopt;
    }
    return v->get<std::string>();
}

std::optional<std::optional<std::string>> arg_string_or_null(Call& call, std::string_view key) {
    const auto* v = find(call, key);
    // A missing optional argument reads as null.
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) {
        reject_type(call, key, "a string or null");
        return std::nullopt;
    }
    return std::optional<std::string>{v->get<std::string>()};
}

std::optional<bool> arg_bool(Call& call, std::string_view key) {
    const auto* v = find(call, key);
    if (!v) {
        reject_missing(call, key);
        return std::nullopt;
    }
    if (!v->is_boolean()) {
        reject_type(call, key, "a boolean");
        return std::nullopt;
    }
    return v->get<bool>();
}

std::optional<std::uint8_t> arg_u8(Call& call, std::string_view key) {
    return arg_unsigned<std::uint8_t>(call, key, "an integer from 0 to 255");
}

std::optional<std::uint16_t> arg_u16(Call& call, std::string_view key) {
    return arg_unsigned<std::uint16_t>(call, key, "an integer from 0 to 65535");
}

std::string unknown_command_text(std::string_view command) {
    return "Unknown command " + std::string(command) + ".";
}

std::string missing_state_text(std::string_view command) {
    return "Command " + std::string(command) + " needs the application state, which is not registered.";
}

}  // namespace orvel::shell
