// The radio, Bluetooth and Wi-Fi commands through the dispatcher: arguments read in order before
// any job, a missing service registration, and answers as JSON or the job's text.
#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "fakes/fake_bluetooth.hpp"
#include "fakes/fake_frame.hpp"
#include "fakes/fake_radios.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/fake_wlan.hpp"
#include "shell/args.hpp"
#include "wifi/commands.hpp"
#include "wireless/commands.hpp"

namespace orvel {
namespace {

// Registers radio, Bluetooth and Wi-Fi services whose factories hand out fakes and count each
// session they open. A test calls run() with a command name and JSON arguments, then reads the
// answer from the returned responder. The count lets a test show that a refused command opened no
// session.
class StationCommands : public testing::Test {
protected:
    StationCommands() {
        auto wireless = std::make_shared<wireless::WirelessServices>();
        wireless->radios = [this] {
            ++sessions;
            return wireless::RadioSession{std::make_unique<fakes::FakeFrame>(), radios};
        };
        wireless->bluetooth = [this](bool discover) {
            ++sessions;
            discovering.push_back(discover);
            auto devices = std::make_unique<fakes::FakeBluetooth>();
            // Only the paired query is given an answer, and its single device is the one that
            // comes back with "paired":true in the list test.
            devices->answers[{false, wireless::DeviceQuery::Paired}] =
                std::vector<wireless::DeviceRecord>{{"/org/bluez/hci0/dev_1", "Phones"}};
            return wireless::BluetoothSession{std::make_unique<fakes::FakeFrame>(), std::move(devices)};
        };
        auto wifi = std::make_shared<wifi::WifiServices>();
        wifi->wlan = [this] {
            ++sessions;
            auto wlan = std::make_unique<fakes::FakeWlan>();
            // Read when the session is opened, not when the fixture is built, so a test can change
            // wlan_open_code between two commands.
            wlan->open_code = wlan_open_code;
            return wlan;
        };
        app.manage(wireless);
        app.manage(wifi);
        radios->radios = {fakes::RadioScript{wireless::RadioKind::Bluetooth, wireless::kRadioOn, std::string("hci0")}};
    }

    // Dispatches one command and runs the jobs it queued on the calling thread, so the answer is
    // there on return. The reference stays valid for the whole test, because responders shares
    // ownership of the object and growth of the vectors does not move it.
    fakes::FakeResponder& run(fakes::FakeApp& on, std::string name, nlohmann::json args) {
        calls.push_back(fakes::make_call(on, std::move(name), std::move(args)));
        responders.push_back(calls.back().responder);
        // True is expected for rejected commands too: the result says that the command was taken,
        // not that it succeeded.
        EXPECT_TRUE(dispatch_command(calls.back()));
        while (!on.tasks.tasks.empty()) {
            // The task is moved out and erased before it runs. A task that queues another may make
            // the vector reallocate, which would pull a task still stored there from under its own
            // call.
            auto task = std::move(on.tasks.tasks.front());
            on.tasks.tasks.erase(on.tasks.tasks.begin());
            task();
        }
        return static_cast<fakes::FakeResponder&>(*responders.back());
    }

    fakes::FakeApp app;
    std::shared_ptr<fakes::FakeRadios> radios = std::make_shared<fakes::FakeRadios>();
    std::uint32_t wlan_open_code = 0;
    int sessions = 0;
    std::vector<bool> discovering;
    std::vector<shell::Call> calls;
    std::vector<std::shared_ptr<shell::Responder>> responders;
};

TEST_F(StationCommands, AnswersAsJsonOrTheJobsText) {
    EXPECT_EQ(run(app, "radio_info", {{"kind", "bluetooth"}}).resolved, R"({"name":"hci0","state":"on"})");
    // The radio kind is matched by exact case; the same word in lower case was accepted just
    // above.
    EXPECT_EQ(run(app, "radio_info", {{"kind", "BLUETOOTH"}}).rejected, "Unknown radio.");
    EXPECT_EQ(run(app, "bluetooth_list", {{"discover", true}}).resolved,
              R"([{"key":"/org/bluez/hci0/dev_1","name":"Phones","paired":true,"connected":false,"le":false}])");
    // One entry, because a single Bluetooth command has run so far, and it carries the flag from
    // the arguments.
    EXPECT_EQ(discovering, std::vector<bool>{true});
    EXPECT_EQ(run(app, "wifi_list", {{"rescan", false}}).resolved, "[]");
    // The failure code from opening the session reaches the caller as a readable sentence, not as
    // a number.
    wlan_open_code = 1062;
    EXPECT_EQ(run(app, "wifi_action", {{"adapter", "x"}, {"disconnect", true}}).rejected,
              "The Windows Wi-Fi service is stopped.");
}

TEST_F(StationCommands, ArgumentsAreReadInOrderBeforeAnyJob) {
    struct Case {
        const char* name;
        nlohmann::json args;
        const char* text;
    };
    // Several rows have more than one possible complaint, and the expected text names the first in
    // reading order. The last row lacks both adapter and disconnect, and adapter is the one
    // reported.
    const Case cases[] = {
        {"radio_set", {{"on", true}}, "Command radio_set is missing its argument kind."},
        {"radio_set",
         {{"kind", "wifi"}, {"on", "yes"}},
         "Command radio_set got an invalid argument on: expected a boolean."},
        {"bluetooth_list", nlohmann::json::object(), "Command bluetooth_list is missing its argument discover."},
        {"bluetooth_pair", {{"key", "k"}, {"pair", true}}, "Command bluetooth_pair is missing its argument le."},
        {"wifi_list", {{"rescan", 1}}, "Command wifi_list got an invalid argument rescan: expected a boolean."},
        {"wifi_action",
         {{"adapter", "k"}, {"profile", 5}, {"disconnect", true}},
         "Command wifi_action got an invalid argument profile: expected a string or null."},
        {"wifi_action", {{"profile", "p"}}, "Command wifi_action is missing its argument adapter."},
    };
    for (const auto& c : cases) EXPECT_EQ(run(app, c.name, c.args).rejected, c.text) << c.name;
    // No factory ran, so the bad arguments were found before any service was opened.
    EXPECT_EQ(sessions, 0);
}

TEST_F(StationCommands, EachJobNamesTheConnectionItHolds) {
    // rfkill needs no bus; BlueZ and NetworkManager are on the system bus, each a service of its own.
    const std::pair<const char*, nlohmann::json> cases[] = {
        {"radio_info", {{"kind", "wifi"}}},
        {"radio_set", {{"kind", "wifi"}, {"on", true}}},
        {"bluetooth_list", {{"discover", false}}},
        {"bluetooth_pair", {{"key", "k"}, {"le", false}, {"pair", false}}},
        {"wifi_list", {{"rescan", false}}},
        {"wifi_action", {{"adapter", "k"}, {"profile", nullptr}, {"disconnect", true}}},
    };
    // The answers do not matter here; what is compared is the hold that each job declared when it
    // was queued, in the order of the calls.
    for (const auto& [name, args] : cases) run(app, name, args);
    using shell::Holds;
    EXPECT_EQ(app.tasks.blocking_holds,
              (std::vector<Holds>{Holds::Nothing, Holds::Nothing, Holds::BluetoothService, Holds::BluetoothService,
                                  Holds::WifiService, Holds::WifiService}));
}

TEST_F(StationCommands, WithoutItsServicesACommandIsRejected) {
    fakes::FakeApp bare;
    for (const char* name : {"radio_info", "bluetooth_list", "wifi_list"}) {
        // The arguments are empty as well, yet the text is about the missing service, so the
        // service is looked up before the arguments are read.
        const auto& responder = run(bare, name, nlohmann::json::object());
        EXPECT_EQ(responder.rejected, shell::missing_state_text(name));
    }
}

}  // namespace
}  // namespace orvel
