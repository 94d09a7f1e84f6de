#include "shell/ipc.hpp"

#include <cmath>
#include <optional>

#include "util/json_depth.hpp"

namespace orvel::shell {

namespace {

using nlohmann::json;

std::string missing_text(std::string_view op, std::string_view key) {
    return "Operation " + std::string(op) + " is missing its argument " + std::string(key) + ".";
}

std::string invalid_text(std::string_view op, std::string_view key, std::string_view expected) {
    return "Operation " + std::string(op) + " got an invalid argument " + std::string(key) +
           ": expected " + std::string(expected) + ".";
}

// Reads one argument of an operation; on failure `refusal` holds the text.
class OpArgs {
public:
    OpArgs(std::string_view op, const json& args) : op_(op), args_(args) {}

    std::optional<bool> boolean(std::string_view key) {
        const json* v = find(key);
        if (!v) return std::nullopt;
        if (v->is_boolean()) return v->get<bool>();
        return fail(key, "a boolean"), std::nullopt;
    }
    std::optional<std::string> text(std::string_view key) {
        const json* v = find(key);
        if (!v) return std::nullopt;
        if (v->is_string()) return v->get<std::string>();
        return fail(key, "a string"), std::nullopt;
    }
    std::optional<std::uint64_t> id(std::string_view key) {
        const json* v = find(key);
        if (!v) return std::nullopt;
        if (v->is_number_unsigned()) return v->get<std::uint64_t>();
        return fail(key, "a listener id"), std::nullopt;
    }
    // A size in logical pixels: finite, at least 1 and within what a window can have.
    std::optional<double> size(std::string_view key) {
        const json* v = find(key);
        if (!v) return std::nullopt;
        if (v->is_number()) {
            double d = v->get<double>();
            if (std::isfinite(d) && d >= 1.0 && d <= 32767.0) return d;
        }
        return fail(key, "a size from 1 to 32767"), std::nullopt;
    }

    std::optional<Refusal> refusal;

private:
    const json* find(std::string_view key) {
        if (args_.is_object()) {
            auto it = args_.find(key);
            if (it != args_.end()) return &*it;
        }
        refusal = Refusal{missing_text(op_, key)};
        return nullptr;
    }
    void fail(std::string_view key, std::string_view expected) {
        refusal = Refusal{invalid_text(op_, key, expected)};
    }

    std::string_view op_;
    const json& args_;
};

Message parse_operation(std::string_view op, const json& args) {
    OpArgs a(op, args);
    auto result = [&](auto&& value) -> Message {
        if (a.refusal) return *a.refusal;
        return Operation{std::move(value)};
    };
    if (op == "listen") {
        auto event = a.text("event");
        return result(Listen{event.value_or("")});
    }
    if (op == "unlisten") {
        auto event = a.text("event");
        std::optional<std::uint64_t> id;
        if (!a.refusal) id = a.id("id");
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
        auto w = a.size("width");
        std::optional<double> h;
        if (!a.refusal) h = a.size("height");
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
    if (!message.is_object()) return Refusal{"The shell received a malformed message."};

    json args = json::object();
    if (auto args_it = message.find("args"); args_it != message.end()) args = std::move(*args_it);
    if (!args.is_object()) return Refusal{"The shell received a malformed message."};

    if (auto cmd = message.find("cmd"); cmd != message.end()) {
        if (!cmd->is_string()) return Refusal{"The shell received a malformed message."};
        return CommandMessage{cmd->get<std::string>(), std::move(args)};
    }
    auto op = message.find("op");
    if (op == message.end() || !op->is_string()) return Refusal{"The shell received a malformed message."};
    auto window = message.find("window");
    std::string label = window != message.end() && window->is_string() ? window->get<std::string>() : "";
    const auto& name = op->get_ref<const std::string&>();
    if (!operation_permitted(permissions, name, label)) return Refusal{operation_refused_text(name, label)};
    return parse_operation(name, args);
}

}  // namespace orvel::shell
