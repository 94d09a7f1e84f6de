/*
 * Reads typed values out of a JSON argument object and words the failure when one is missing or
 * wrong. An ArgReader keeps its first failure, so a caller may make several reads and check
 * failure() once at the end. The arg_ functions serve commands instead: each makes one read with
 * its own reader and rejects the call at once if it fails, so the caller must return on an empty
 * result without answering again.
 */
#include "shell/args.hpp"

#include <cmath>

namespace orvel::shell {

// Arguments that are not an object count as having none. The pointer refers into args_ and is not
// a copy.
const nlohmann::json* ArgReader::find(std::string_view key) {
    if (args_.is_object()) {
        auto it = args_.find(key);
        if (it != args_.end()) return &*it;
    }
    return nullptr;
}

void ArgReader::fail(std::string text) {
    if (!failure_) failure_ = std::move(text);
}

void ArgReader::invalid(std::string_view key, std::string_view expected) {
    // For example: "Operation set_size got an invalid argument width: expected a size from 1 to
    // 32767."
    fail(std::string(kind_) + " " + std::string(name_) + " got an invalid argument " + std::string(key) +
         ": expected " + std::string(expected) + ".");
}

const nlohmann::json* ArgReader::require(std::string_view key) {
    // An explicit null counts as present, so it passes here and the typed read then reports it as
    // invalid, not missing.
    const auto* v = find(key);
    if (!v) fail(std::string(kind_) + " " + std::string(name_) + " is missing its argument " + std::string(key) + ".");
    return v;
}

std::optional<std::string> ArgReader::text(std::string_view key) {
    const auto* v = require(key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    invalid(key, "a string");
    return std::nullopt;
}

std::optional<std::optional<std::string>> ArgReader::text_or_null(std::string_view key) {
    const auto* v = find(key);
    // The inner type is spelled out because a plain std::nullopt would empty the outer optional,
    // which means failure.
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (v->is_string()) return std::optional<std::string>{v->get<std::string>()};
    invalid(key, "a string or null");
    return std::nullopt;
}

std::optional<bool> ArgReader::boolean(std::string_view key) {
    const auto* v = require(key);
    if (!v) return std::nullopt;
    if (v->is_boolean()) return v->get<bool>();
    invalid(key, "a boolean");
    return std::nullopt;
}

std::optional<std::uint64_t> ArgReader::unsigned_up_to(std::string_view key, std::uint64_t max,
                                                       std::string_view expected) {
    const auto* v = require(key);
    if (!v) return std::nullopt;
    // The JSON parser stores non-negative integers as unsigned, so -1 and 3.0 both fail the type
    // test before any conversion could change them.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= max) return v->get<std::uint64_t>();
    invalid(key, expected);
    return std::nullopt;
}

std::optional<double> ArgReader::number_within(std::string_view key, double lo, double hi, std::string_view expected) {
    const auto* v = require(key);
    if (!v) return std::nullopt;
    // Integers are accepted too, and both bounds are included.
    if (v->is_number()) {
        const double d = v->get<double>();
        if (std::isfinite(d) && d >= lo && d <= hi) return d;
    }
    invalid(key, expected);
    return std::nullopt;
}

namespace {

// Runs one read of a command's arguments; a failed read rejects the call.
template <class Read>
auto read_command_arg(Call& call, Read read) {
    ArgReader reader("Command", call.name, call.args);
    auto value = read(reader);
    // Each failing read rejects, so a caller that went on to a second bad argument would reject
    // the same call twice.
    if (reader.failure()) call.responder->reject(*reader.failure());
    return value;
}

template <class T>
std::optional<T> arg_unsigned(Call& call, std::string_view key, std::string_view expected) {
    auto v = read_command_arg(call, [&](ArgReader& r) { return r.unsigned_up_to(key, std::numeric_limits<T>::max(), expected); });
    if (!v) return std::nullopt;
    // The cast loses nothing, since the read was limited to T's maximum: for std::uint8_t, 255
    // passes and 256 is rejected.
    return static_cast<T>(*v);
}

}  // namespace

std::optional<std::string> arg_string(Call& call, std::string_view key) {
    return read_command_arg(call, [&](ArgReader& r) { return r.text(key); });
}

std::optional<std::optional<std::string>> arg_string_or_null(Call& call, std::string_view key) {
    return read_command_arg(call, [&](ArgReader& r) { return r.text_or_null(key); });
}

std::optional<bool> arg_bool(Call& call, std::string_view key) {
    return read_command_arg(call, [&](ArgReader& r) { return r.boolean(key); });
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
