// The station commands through the dispatcher: the window commands run as a task and then a job,
// the power commands answer at once; arguments are read before any window is enumerated.
#include <gtest/gtest.h>

#include <deque>

#include "app/commands.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/fake_windows.hpp"
#include "shell/args.hpp"
#include "tasks/stations.hpp"

namespace orvel::tasks {
namespace {

using fakes::responder_of;

// Puts fake services behind the real dispatcher, so a test sends a command by name and reads the
// text its responder received. The members are set through `services`, and `windows` is the
// template from which each connection is made.
class Stations : public testing::Test {
protected:
    // Fixed figures: mains on, no battery, and 61500 ms of uptime, which is answered as 61
    // seconds.
    struct Power : PowerSource {
        std::optional<SystemPowerStatus> system_power_status() override { return SystemPowerStatus{1, 128, 255, 0}; }
        std::uint64_t tick_count_ms() override { return 61'500; }
    };
    struct Panels : PanelOpener {
        bool open(std::string_view) override { return true; }
    };

    Stations() {
        services->connect_windows = [this]() -> std::unique_ptr<WindowSystem> {
            // Counted before the display is checked, so a failed attempt to connect counts as
            // well. A count of zero then means that no connection was even tried.
            ++connections;
            if (!display_up) return nullptr;
            // Each connection gets its own copy, made when the job connects. Windows added between
            // two commands are therefore seen, and what an action does to the copy does not reach
            // the next command.
            auto ws = std::make_unique<fakes::FakeWindowSystem>(windows);
            ws->log.clear();
            return ws;
        };
        services->processes = processes;
        services->own_pid = 777;
        services->power = std::make_shared<Power>();
        services->panels = std::make_shared<Panels>();
        app.manage(services);
        // The start time 5 becomes the last part of the window key: window 0x1f of process 1234
        // has the key 1f-1234-5.
        processes->table[1234] = {"/usr/bin/notes", 5, 4096};
    }

    // Dispatches, then runs the task and the job it queues.
    fakes::FakeResponder& run(std::string name, nlohmann::json args = nlohmann::json::object()) {
        calls.push_back(fakes::make_call(app, std::move(name), std::move(args)));
        responders.push_back(calls.back().responder);  // a task-starting entry moves the call away
        // True means that the command was found, not that it succeeded: commands rejected for a
        // missing argument pass here too.
        EXPECT_TRUE(dispatch_command(calls.back()));
        // Loops until the queue is empty because the first task queues a second one. Each is moved
        // out and erased before it runs, since running it can add to the same vector and would
        // invalidate a reference to its front.
        while (!app.tasks.tasks.empty()) {
            auto task = std::move(app.tasks.tasks.front());
            app.tasks.tasks.erase(app.tasks.tasks.begin());
            task();
        }
        // The responder stays alive in `responders`, so the reference returned remains valid after
        // later calls to run.
        return static_cast<fakes::FakeResponder&>(*responders.back());
    }

    fakes::FakeApp app;
    std::shared_ptr<TaskServices> services = std::make_shared<TaskServices>();
    std::shared_ptr<fakes::FakeProcesses> processes = std::make_shared<fakes::FakeProcesses>();
    fakes::FakeWindowSystem windows;
    bool display_up = true;
    int connections = 0;
    // A deque keeps references to earlier calls valid when another is added at the end.
    std::deque<shell::Call> calls;
    std::vector<std::shared_ptr<shell::Responder>> responders;
};

TEST_F(Stations, TaskListAnswersTheWindowsOrAnEmptyArray) {
    EXPECT_EQ(run("task_list").resolved, "[]");
    windows.add({.id = 0x1f, .title = "Notes"});
    EXPECT_EQ(run("task_list").resolved,
              R"([{"key":"1f-1234-5","app":"notes","title":"Notes","pid":1234,"memory":4096,"minimized":false}])");
    // Without a display the list is empty rather than an error, while task_action answers with a
    // rejection in the same state.
    display_up = false;
    EXPECT_EQ(run("task_list").resolved, "[]");
}

TEST_F(Stations, TaskActionReadsKeyThenActionBeforeEnumerating) {
    // The key is read first, so its absence is what gets reported. A key of the wrong type is a
    // separate text from a missing one.
    EXPECT_EQ(run("task_action", {{"action", "focus"}}).rejected, "Command task_action is missing its argument key.");
    EXPECT_EQ(run("task_action", {{"key", "1f-1234-5"}}).rejected,
              "Command task_action is missing its argument action.");
    EXPECT_EQ(run("task_action", {{"key", 7}, {"action", "focus"}}).rejected,
              "Command task_action got an invalid argument key: expected a string.");
    EXPECT_EQ(connections, 0);  // no window was enumerated
    windows.add({.id = 0x1f});
    EXPECT_EQ(run("task_action", {{"key", "1f-1234-5"}, {"action", "minimize"}}).resolved, "null");
    // Only the start time differs, 6 instead of 5. That is enough to refuse the action, which
    // protects a new process that was given an old pid.
    EXPECT_EQ(run("task_action", {{"key", "1f-1234-6"}, {"action", "minimize"}}).rejected,
              "This window is no longer available.");
    display_up = false;
    EXPECT_EQ(run("task_action", {{"key", "1f-1234-5"}, {"action", "minimize"}}).rejected,
              "This window is no longer available.");
}

TEST_F(Stations, WindowJobsHoldADisplayConnection) {
    run("task_list");
    run("task_action", {{"key", "1f-1234-5"}, {"action", "minimize"}});
    // One entry for each command, both marked as Display. The action's hold is recorded although
    // its window does not exist, so it does not depend on the outcome.
    EXPECT_EQ(app.tasks.blocking_holds, (std::vector<shell::Holds>{shell::Holds::Display, shell::Holds::Display}));
}

TEST_F(Stations, PowerAndPanelsAnswerAtOnce) {
    // Dispatched without run, which would also empty the task queue. The answer has to be there as
    // soon as dispatch_command returns.
    auto call = fakes::make_call(app, "power_status");
    ASSERT_TRUE(dispatch_command(call));
    EXPECT_EQ(responder_of(call).resolved, R"({"battery":null,"plugged":true,"uptime":61,"saver":false})");
    auto panel = fakes::make_call(app, "open_panel", {{"panel", "sound"}});
    ASSERT_TRUE(dispatch_command(panel));
    EXPECT_EQ(responder_of(panel).resolved, "null");
    EXPECT_TRUE(app.tasks.tasks.empty());
    EXPECT_EQ(run("open_panel", {{"panel", "Sound"}}).rejected, "Unknown Windows panel.");
    EXPECT_EQ(run("open_panel").rejected, "Command open_panel is missing its argument panel.");
}

// Uses a bare app to which no services were given. Dispatch still returns true, because the
// command exists, and the failure reaches the caller through its responder.
TEST(StationsWithoutServices, AreRejectedWithTheShellsText) {
    fakes::FakeApp app;
    auto call = fakes::make_call(app, "power_status");
    ASSERT_TRUE(dispatch_command(call));
    EXPECT_EQ(responder_of(call).rejected, shell::missing_state_text("power_status"));
}

}  // namespace
}  // namespace orvel::tasks
