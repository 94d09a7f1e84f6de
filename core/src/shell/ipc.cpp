/*
 * Turns one JSON text from the page into a command, a shell operation or a refusal, and acts on
 * none of them. parse_message checks nesting depth, then shape, then permission, and only then
 * lets parse_operation read the arguments. Bad input comes back as a Refusal carrying the text for
 * the page.
 */
#include "shell/ipc.hpp"

#include <cstdint>
#include <optional>

#include "shell/args.hpp"
#include "util/json_depth.hpp"

namespace orvel::shell {

namespace {

using nlohmann::json;

Message parse_operation(std::string_view op, const json& args) {
    ArgReader a("Operation", op, args);
    // The value_or fallbacks below only fill the struct; after a failed read, this drops it and
    // returns the refusal.
    auto result = [&](auto&& value) -> Message {
        if (a.failure()) return Refusal{*a.failure()};
        return Operation{std::move(value)};
    };
    if (op == "listen") {
        auto event = a.text("event");
        return result(Listen{event.value_or("")});
    }
    if (op == "unlisten") {
        auto event = a.text("event");
        // The limit is the full 64-bit range, so only the type can fail.
        auto id = a.unsigned_up_to("id", UINT64_MAX, "a listener id");
        return result(Unlisten{event.value_or(""), id.value_or(0)});
    }
    if (op == "close") return Operation{CloseWindow{}};
    if (op == "minimize") return Operation{Minimize{}};
    if (op == "set_always_on_top") {
        auto v = a.boolean("value");
        return result(SetAlwaysOnTop{v.value_or(false)});
    }
    if (op == "set_skip_taskbar") {
        auto v = a.boolean("value");
        return result(SetSkipTaskbar{v.value_or(false)});
    }
    if (op == "set_size") {
        // Logical pixels: finite, at least 1 and within what a window can have.
        auto w = a.number_within("width", 1.0, 32767.0, "a size from 1 to 32767");
        // Read even if width failed; with both wrong, the text names width, the first failure.
        auto h = a.number_within("height", 1.0, 32767.0, "a size from 1 to 32767");
        return result(SetSize{w.value_or(0), h.value_or(0)});
    }
    if (op == "start_dragging") return Operation{StartDragging{}};
    // Permitted but unknown here cannot happen: the permission list holds only the eight above.
    return Refusal{"Operation " + std::string(op) + " is not supported."};
}

}  // namespace

Message parse_message(std::string_view text, const Permissions& permissions) {
    // Checked before parsing, so that no tree deep enough to exhaust the stack is ever built.
    if (!json_depth_within(text)) return Refusal{kTooDeepText};
    json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
    // Invalid JSON parses to a discarded value, which is not an object, so this test covers it
    // too.
    if (!message.is_object()) return Refusal{"The shell received a malformed message."};

    json args = json::object();
    // Missing args become an empty object, but an explicit null is refused.
    if (auto args_it = message.find("args"); args_it != message.end()) args = std::move(*args_it);
    if (!args.is_object()) return Refusal{"The shell received a malformed message."};

    // A message with both cmd and op is taken as a command. The permission list applies to
    // operations only.
    if (auto cmd = message.find("cmd"); cmd != message.end()) {
        if (!cmd->is_string()) return Refusal{"The shell received a malformed message."};
        return CommandMessage{cmd->get<std::string>(), std::move(args)};
    }
    auto op = message.find("op");
    if (op == message.end() || !op->is_string()) return Refusal{"The shell received a malformed message."};
    auto window = message.find("window");
    // A missing or non-string window becomes an empty label, which does not match "main".
    std::string label = window != message.end() && window->is_string() ? window->get<std::string>() : "";
    const auto& name = op->get_ref<const std::string&>();
    if (!operation_permitted(permissions, name, label)) return Refusal{operation_refused_text(name, label)};
    return parse_operation(name, args);
}

}  // namespace orvel::shell
