// The page's messages on the command channel, parsed and checked before anything acts on them.
// A message is either a command {cmd, args} for the program's handler, or a shell operation
// {op, window, args} on a window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/context.hpp"

namespace orvel::shell {

struct CommandMessage {
    std::string name;
    nlohmann::json args;  // always an object
};

struct Listen {
    std::string event;
};
struct Unlisten {
    std::string event;
    std::uint64_t id = 0;
};
struct CloseWindow {};
struct Minimize {};
struct SetAlwaysOnTop {
    bool value = false;
};
struct SetSize {
    double width = 0;  // logical pixels
    double height = 0;
};
struct SetSkipTaskbar {
    bool value = false;
};
struct StartDragging {};

using Operation = std::variant<Listen, Unlisten, CloseWindow, Minimize, SetAlwaysOnTop, SetSize,
                               SetSkipTaskbar, StartDragging>;

struct Refusal {
    std::string text;  // what the page's promise is rejected with
};

using Message = std::variant<CommandMessage, Operation, Refusal>;

inline constexpr const char* kTooDeepText = "The shell received a message nested more than 128 levels deep.";

// `text` is the JSON the injected script posted.
Message parse_message(std::string_view text, const Permissions& permissions);

}  // namespace orvel::shell
