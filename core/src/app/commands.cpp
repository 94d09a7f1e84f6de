/*
 * Turns a named call into a handler run and stores the settings that the page changes.
 * dispatch_command looks the name up in a fixed table and hands over the call; the settings
 * handlers here fetch their arguments through the shell helpers, stop at the first one they cannot
 * get, and otherwise answer through the responder. configure checks and stores apart from any
 * call, so its result is a rejection text or nothing.
 */
#include "app/commands.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "state/settings.hpp"
#include "shell/args.hpp"
#include "tasks/job.hpp"
#include "tasks/stations.hpp"
#include "util/json_writer.hpp"
#include "wifi/commands.hpp"
#include "wireless/commands.hpp"

namespace orvel {

namespace {

struct CommandEntry {
    std::string_view name;
    void (*run)(shell::Call&);
};

// The commands that are built; the station commands join this table as they land. Those run
// through start_task answer later, from a task on the runtime; the others answer at once.
constexpr std::array kCommands{
    CommandEntry{"preferences", preferences},
    CommandEntry{"configure", configure_command},
    CommandEntry{"inspect_sensor", inspect_sensor},
    CommandEntry{"open_panel", tasks::open_panel_command},
    CommandEntry{"power_status", tasks::power_status_command},
    CommandEntry{"task_list", tasks::start_task<tasks::task_list>},
    CommandEntry{"task_action", tasks::start_task<tasks::task_action>},
    CommandEntry{"radio_info", tasks::start_task<wireless::radio_info_command>},
    CommandEntry{"radio_set", tasks::start_task<wireless::radio_set_command>},
    CommandEntry{"bluetooth_list", tasks::start_task<wireless::bluetooth_list_command>},
    CommandEntry{"bluetooth_pair", tasks::start_task<wireless::bluetooth_pair_command>},
    CommandEntry{"wifi_list", tasks::start_task<wifi::wifi_list_command>},
    CommandEntry{"wifi_action", tasks::start_task<wifi::wifi_action_command>},
};

// Bounds for a quick refusal, worked out from the table at compile time, so a new entry adjusts
// them. With the present entries they are 9 (radio_set) and 14 (inspect_sensor).
constexpr auto kShortestName = std::ranges::min(kCommands, {}, [](auto& e) { return e.name.size(); }).name.size();
constexpr auto kLongestName = std::ranges::max(kCommands, {}, [](auto& e) { return e.name.size(); }).name.size();

const CommandEntry* find_command(std::string_view name) {
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    for (const auto& entry : kCommands) {
        if (entry.name.size() == name.size() && entry.name == name) return &entry;
    }
    return nullptr;
}

}  // namespace

bool dispatch_command(shell::Call& call) {
    const auto* entry = find_command(call.name);
    if (!entry) return false;
    entry->run(call);
    return true;
}

std::string serialize_config(const Config& config) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.field("endpoint", config.endpoint.to_string());
    w.key("position");
    // The key is already written, so both branches must write exactly one value: a position of 10
    // and 20 gives [10,20], none gives null.
    if (config.position) {
        w.begin_array();
        w.value(config.position->x);
        w.value(config.position->y);
        w.end_array();
    } else {
        w.null();
    }
    w.field("pinned", config.pinned);
    w.field("seconds", config.seconds);
    w.end_object();
    return out;
}

std::optional<std::string_view> configure(State& state, std::string_view endpoint, std::uint16_t seconds,
                                          bool pinned) {
    // Both checks come before the lock and the first store, so a rejected call leaves the state as
    // it was. The std::get below relies on the early return for the text alternative.
    const auto checked = validate_endpoint(endpoint);
    if (const auto* message = std::get_if<std::string_view>(&checked)) return *message;
    if (!is_history_length(seconds)) return kInvalidHistoryLength;
    const auto address = std::get<Ipv4>(checked);

    auto settings = state.settings.lock();
    // The ping figures belong to one address: saving the same endpoint with another history length
    // keeps them.
    if (settings->endpoint != address) {
        // Lock order: settings, then ping.
        *state.ping.lock() = PingStats{};
    }
    settings->endpoint = address;
    settings->seconds = seconds;
    settings->pinned = pinned;
    // Set while the settings guard still lives, so a thread that sees the flag and then locks the
    // settings reads the new values.
    state.dirty.store(true);
    return std::nullopt;
}

void preferences(shell::Call& call) {
    const auto state = shell::arg_state<State>(call);
    if (!state) return;
    // The guard is a temporary that ends with this statement, so serialising and answering run
    // without the lock.
    const Config copy = *state->settings.lock();
    call.responder->resolve(serialize_config(copy));
}

void configure_command(shell::Call& call) {
    const auto state = shell::arg_state<State>(call);
    if (!state) return;
    const auto endpoint = shell::arg_string(call, "endpoint");
    if (!endpoint) return;
    const auto seconds = shell::arg_u16(call, "seconds");
    if (!seconds) return;
    const auto pinned = shell::arg_bool(call, "pinned");
    if (!pinned) return;
    if (const auto error = configure(*state, *endpoint, *seconds, *pinned)) {
        call.responder->reject(std::string(*error));
    } else {
        // The answer is JSON text, so a command with nothing to return sends the literal null.
        call.responder->resolve("null");
    }
}

void inspect_sensor(shell::Call& call) {
    const auto state = shell::arg_state<State>(call);
    if (!state) return;
    const auto sensor = shell::arg_u8(call, "sensor");
    if (!sensor) return;
    state->inspected_sensor.store(*sensor);
    call.responder->resolve("null");
}

}  // namespace orvel
