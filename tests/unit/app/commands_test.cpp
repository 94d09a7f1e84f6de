/*
 * Checks how dispatch_command answers the page's commands and what each one changes in the shared
 * State. The fixture puts a State with a known config and ping result under a FakeApp, sends a
 * call through the dispatcher and hands back the fake responder. Tests then compare the exact
 * answer text with the stored config, the dirty flag and the ping figures. A false return means
 * the name was not recognised and the call is still unanswered; a rejected command still counts as
 * handled.
 */
#include <gtest/gtest.h>

#include <deque>

#include "app/commands.hpp"
#include "state/settings.hpp"
#include "fakes/fake_shell.hpp"
#include "shell/args.hpp"

namespace orvel {
namespace {

using fakes::FakeApp;
using fakes::make_call;
using fakes::responder_of;
using nlohmann::json;

// The endpoint matches the address in the fixture's config and 9 is not zero, so a test can tell
// kept figures from cleared ones.
const PingStats kSomePing{"192.0.2.7", 12, 11.5, 0.5, 0.0, 9};

class Commands : public testing::Test {
protected:
    Commands() {
        app.manage(state);
        *state->ping.lock() = kSomePing;
    }

    // Overwrites handled, so check it before the next call. The Call stays in the deque until the
    // fixture ends, and push_back on a deque leaves references to earlier elements valid.
    fakes::FakeResponder& call(std::string name, json args = json::object()) {
        // As the page's arguments arrive: parsed from text (non-negative integers are unsigned).
        calls.push_back(make_call(app, std::move(name), json::parse(args.dump())));
        handled = dispatch_command(calls.back());
        return responder_of(calls.back());
    }

    static json configure_args(json endpoint, json seconds, json pinned) {
        return {{"endpoint", endpoint}, {"seconds", seconds}, {"pinned", pinned}};
    }

    Config stored() { return *state->settings.lock(); }
    PingStats ping() { return *state->ping.lock(); }

    FakeApp app;
    std::shared_ptr<State> state = std::make_shared<State>("/nonexistent/settings.json",
                                                           Config{{{192, 0, 2, 7}}, Position{5, 6}, true, 60});
    std::deque<shell::Call> calls;
    bool handled = false;
};

TEST_F(Commands, UnknownNamesAreLeftToTheShell) {
    for (const char* name : {"Configure", "configure ", " configure", "wifi-list", "PREFERENCES",
                             "preference", "preferencess", "inspect-sensor", ""}) {
        auto& r = call(name, configure_args("192.0.2.8", 30, true));
        EXPECT_FALSE(handled) << name;
        EXPECT_EQ(r.answers, 0) << name;
    }
    EXPECT_FALSE(state->dirty);
    EXPECT_EQ(shell::unknown_command_text("wifi-list"), "Unknown command wifi-list.");
}

// The explicit length 12 keeps the NUL after the 11 letters. Without it the string would end at
// the NUL and be the real command.
TEST_F(Commands, NameWithEmbeddedNulIsNotACommand) {
    auto& r = call(std::string("preferences\0", 12));
    EXPECT_FALSE(handled);
    EXPECT_EQ(r.answers, 0);
}

// The comparison is on exact text, so key order counts: position comes before pinned, whereas a
// default nlohmann object would sort pinned first.
TEST_F(Commands, PreferencesAnswersTheStoredConfigCompactly) {
    auto& r = call("preferences");
    EXPECT_TRUE(handled);
    EXPECT_EQ(r.resolved, R"({"endpoint":"192.0.2.7","position":[5,6],"pinned":true,"seconds":60})");
}

TEST(SerializeConfig, DefaultsHaveNullPosition) {
    EXPECT_EQ(serialize_config(default_config()), R"({"endpoint":"1.1.1.1","position":null,"pinned":true,"seconds":60})");
    EXPECT_EQ(serialize_config(Config{{{10, 0, 0, 1}}, Position{-2147483648, 2147483647}, false, 300}),
              R"({"endpoint":"10.0.0.1","position":[-2147483648,2147483647],"pinned":false,"seconds":300})");
}

TEST_F(Commands, ConfigureStoresAndResetsPingOnANewAddress) {
    auto& r = call("configure", configure_args("10.0.0.1", 300, false));
    EXPECT_TRUE(handled);
    EXPECT_EQ(r.resolved, "null") << r.rejected.value_or("");
    EXPECT_EQ(stored(), (Config{{{10, 0, 0, 1}}, Position{5, 6}, false, 300}));
    EXPECT_TRUE(state->dirty);
    const PingStats p = ping();
    EXPECT_EQ(p.endpoint, "");
    EXPECT_FALSE(p.ms || p.average || p.jitter || p.loss);
    EXPECT_EQ(p.sent, 0u);
}

// Tab, space and no-break space around the address are trimmed before it is compared, so the ping
// figures survive. Dirty is set even though the resulting config equals the old one.
TEST_F(Commands, ConfigureWithTheSameAddressKeepsPingButStillSetsDirty) {
    auto& r = call("configure", configure_args(" \u00a0192.0.2.7\t", 60, true));
    EXPECT_EQ(r.resolved, "null");
    EXPECT_EQ(ping().sent, kSomePing.sent);
    EXPECT_EQ(ping().endpoint, kSomePing.endpoint);
    EXPECT_TRUE(state->dirty);
    EXPECT_EQ(stored(), (Config{{{192, 0, 2, 7}}, Position{5, 6}, true, 60}));
}

TEST_F(Commands, ConfigureIgnoresKeysItDoesNotRead) {
    auto args = configure_args("192.0.2.7", 30, true);
    args["position"] = json::array({100, 200});
    call("configure", args);
    EXPECT_EQ(stored().position, (Position{5, 6}));
}

// The name becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores.
struct RejectCase {
    const char* name;
    json args;
    std::string text;
};

class ConfigureRejects : public Commands, public testing::WithParamInterface<RejectCase> {};

TEST_P(ConfigureRejects, ChangingNothing) {
    const Config before = stored();
    auto& r = call("configure", GetParam().args);
    EXPECT_TRUE(handled);
    EXPECT_EQ(r.rejected, GetParam().text);
    EXPECT_EQ(r.answers, 1);
    EXPECT_EQ(stored(), before);
    EXPECT_FALSE(state->dirty);
    EXPECT_EQ(ping().sent, kSomePing.sent);
}

// Takes args by value, so erasing a key leaves kGood whole for the other cases.
json without(json args, const char* key) {
    args.erase(key);
    return args;
}

const json kGood = {{"endpoint", "10.0.0.1"}, {"seconds", 30}, {"pinned", true}};

// Two limits apply to seconds: 65536 fails the integer range during extraction, while 45 and 0
// pass it and fail as history lengths. The address is judged before the length, so a bad address
// with 45 reports the address.
INSTANTIATE_TEST_SUITE_P(Table, ConfigureRejects, testing::Values(
    RejectCase{"loopback_and_bad_length", {{"endpoint", "127.0.0.1"}, {"seconds", 45}, {"pinned", true}},
               "Use a single remote IPv4 address."},
    RejectCase{"not_an_address_and_bad_length", {{"endpoint", "x"}, {"seconds", 45}, {"pinned", true}},
               "Enter an IPv4 address."},
    RejectCase{"bad_length", {{"endpoint", "10.0.0.1"}, {"seconds", 45}, {"pinned", true}}, "Invalid history length"},
    RejectCase{"zero_length", {{"endpoint", "10.0.0.1"}, {"seconds", 0}, {"pinned", true}}, "Invalid history length"},
    RejectCase{"seconds_as_text", {{"endpoint", "10.0.0.1"}, {"seconds", "60"}, {"pinned", true}},
               "Command configure got an invalid argument seconds: expected an integer from 0 to 65535."},
    RejectCase{"seconds_too_large", {{"endpoint", "10.0.0.1"}, {"seconds", 65536}, {"pinned", true}},
               "Command configure got an invalid argument seconds: expected an integer from 0 to 65535."},
    RejectCase{"seconds_fraction", {{"endpoint", "10.0.0.1"}, {"seconds", 60.5}, {"pinned", true}},
               "Command configure got an invalid argument seconds: expected an integer from 0 to 65535."},
    RejectCase{"pinned_as_number", {{"endpoint", "10.0.0.1"}, {"seconds", 60}, {"pinned", 1}},
               "Command configure got an invalid argument pinned: expected a boolean."},
    RejectCase{"endpoint_null", {{"endpoint", nullptr}, {"seconds", 60}, {"pinned", true}},
               "Command configure got an invalid argument endpoint: expected a string."},
    RejectCase{"missing_endpoint", without(kGood, "endpoint"), "Command configure is missing its argument endpoint."},
    RejectCase{"missing_pinned", without(kGood, "pinned"), "Command configure is missing its argument pinned."},
    // Arguments are extracted in the order endpoint, seconds, pinned: the first bad one is named.
    RejectCase{"both_bad_types", {{"endpoint", 5}, {"seconds", "x"}}, "Command configure got an invalid argument endpoint: expected a string."},
    RejectCase{"seconds_before_pinned", {{"endpoint", "10.0.0.1"}, {"seconds", "x"}},
               "Command configure got an invalid argument seconds: expected an integer from 0 to 65535."},
    RejectCase{"arguments_not_an_object", json::array({"10.0.0.1", 60, true}),
               "Command configure is missing its argument endpoint."}),
    [](const auto& info) { return std::string(info.param.name); });

// The loop ends on 0, the value expected after the refusal. Since 256 cut down to a byte is also
// 0, the check on rejected is what proves the refusal.
TEST_F(Commands, InspectSensorStoresAnyByte) {
    for (int sensor : {7, 1, 2, 255, 0}) {
        auto& r = call("inspect_sensor", {{"sensor", sensor}});
        EXPECT_EQ(r.resolved, "null");
        EXPECT_EQ(state->inspected_sensor.load(), sensor);
    }
    auto& r = call("inspect_sensor", {{"sensor", 256}});
    EXPECT_TRUE(r.rejected);
    EXPECT_EQ(state->inspected_sensor.load(), 0);
    EXPECT_FALSE(state->dirty);
}

// No State is managed here, yet dispatch returns true: the name is known, and the call is answered
// with a rejection.
TEST(CommandsWithoutState, AreRejectedByTheShell) {
    FakeApp app;
    auto c = make_call(app, "preferences");
    EXPECT_TRUE(dispatch_command(c));
    EXPECT_EQ(responder_of(c).rejected, shell::missing_state_text("preferences"));
}

}  // namespace
}  // namespace orvel
