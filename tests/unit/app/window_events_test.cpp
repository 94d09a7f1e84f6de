/*
 * Drives the main window's event handler and the application's exit handling against a fake window
 * and a State whose settings file lies in a temporary folder. A move stores the position and marks
 * the State dirty; a close request sets quit and writes the file if dirty; the exit event does the
 * same and also joins the frame thread. The tests watch quit, dirty, the stored thread handle and
 * what can be loaded back from disk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "state/settings.hpp"
#include "app/window_events.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/temp_dir.hpp"

namespace orvel {
namespace {

using fakes::FakeApp;
using fakes::FakeWindow;
using fakes::TempDir;
using shell::WindowEvent;
using shell::WindowEventKind;

class WindowEvents : public testing::Test {
protected:
    void deliver(WindowEvent e) { on_main_window_event(window, *state, e); }
    void move(std::int32_t x, std::int32_t y) { deliver({.kind = WindowEventKind::Moved, .x = x, .y = y}); }
    std::optional<Position> stored() { return state->settings.lock()->position; }

    TempDir dir;
    FakeWindow window;
    // The file itself does not exist at first, so a test can tell from its presence whether
    // anything was written.
    std::shared_ptr<State> state = std::make_shared<State>(dir / "settings.json", default_config());
};

struct MoveCase {
    std::int32_t x, y;
    bool stored;
};

// The parameter comes through WithParamInterface because WindowEvents already derives from
// testing::Test; TestWithParam would bring in a second copy of that base.
class MoveThreshold : public WindowEvents, public testing::WithParamInterface<MoveCase> {};

TEST_P(MoveThreshold, StoresOnlyPointsOnScreen) {
    move(GetParam().x, GetParam().y);
    EXPECT_EQ(state->dirty.load(), GetParam().stored);
    EXPECT_EQ(stored(), GetParam().stored ? std::optional(Position{GetParam().x, GetParam().y}) : std::nullopt);
}

// Either coordinate at -30000 or below makes the move ignored, and -29999 is the last value
// stored. There is no upper limit: INT32_MAX is kept.
INSTANTIATE_TEST_SUITE_P(Table, MoveThreshold, testing::Values(
    MoveCase{-29999, 0, true}, MoveCase{0, -29999, true}, MoveCase{-30000, 0, false}, MoveCase{0, -30000, false},
    MoveCase{-32000, -32000, false}, MoveCase{0, 0, true}, MoveCase{INT32_MAX, INT32_MAX, true},
    MoveCase{INT32_MIN, 5, false}, MoveCase{99999, -5, true}));

TEST_F(WindowEvents, SamePointTwiceSetsDirtyOnce) {
    move(10, 20);
    // Reads the flag and clears it in one step, so the checks below see only what the next moves
    // do.
    EXPECT_TRUE(state->dirty.exchange(false));
    move(10, 20);
    EXPECT_FALSE(state->dirty);
    move(10, 21);
    EXPECT_TRUE(state->dirty);
    EXPECT_EQ(stored(), (Position{10, 21}));
}

TEST_F(WindowEvents, FocusGainedHidesTheTaskbarButtonLostDoesNothing) {
    deliver({.kind = WindowEventKind::Focused, .focused = false});
    EXPECT_TRUE(window.calls.empty());
    window.fail = true;  // a failure is ignored
    deliver({.kind = WindowEventKind::Focused, .focused = true});
    deliver({.kind = WindowEventKind::Focused, .focused = true});
    // Two entries: the call is repeated at each focus gain, even though the window already had the
    // focus and the first call failed.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"skip_taskbar=1", "skip_taskbar=1"}));
}

TEST_F(WindowEvents, CloseRequestQuitsAndSaves) {
    move(-20, 300);
    deliver({.kind = WindowEventKind::CloseRequested});
    EXPECT_TRUE(state->quit);
    EXPECT_FALSE(state->dirty);
    // Loading from disk shows that the position was really written, not just that the flag was
    // cleared.
    EXPECT_EQ(load_settings(state->settings_path).position, (Position{-20, 300}));
}

TEST_F(WindowEvents, CloseRequestWithNothingChangedWritesNoFile) {
    deliver({.kind = WindowEventKind::CloseRequested});
    EXPECT_TRUE(state->quit);
    // quit alone does not cause a write; without a change dirty stays false and no file appears.
    EXPECT_FALSE(std::filesystem::exists(state->settings_path));
}

// The exit sequence.

TEST_F(WindowEvents, FailedWriteAtCloseIsRetriedAtExit) {
    std::filesystem::create_directory(state->settings_path);  // the write cannot replace a folder
    move(1, 2);
    deliver({.kind = WindowEventKind::CloseRequested});
    // A failed write has to leave dirty set, since that flag is what makes the exit event try
    // again.
    EXPECT_TRUE(state->dirty);
    // With the folder out of the way, the second attempt can succeed.
    std::filesystem::remove(state->settings_path);

    FakeApp app;
    app.manage(state);
    on_run_event(app, shell::RunEvent::Exit);
    EXPECT_FALSE(state->dirty);
    EXPECT_EQ(load_settings(state->settings_path).position, (Position{1, 2}));
}

TEST_F(WindowEvents, ExitWithoutFrameThreadSetsQuitAndSaves) {
    FakeApp app;
    app.manage(state);
    move(3, 4);
    on_run_event(app, shell::RunEvent::Exit);
    EXPECT_TRUE(state->quit);
    EXPECT_FALSE(state->dirty);
    EXPECT_TRUE(std::filesystem::exists(state->settings_path));
}

// The thread loops until quit is set, so the exit sequence must set quit before it joins; the
// other way round it would wait forever.
TEST_F(WindowEvents, ExitWaitsForTheFrameThread) {
    FakeApp app;
    app.manage(state);
    std::atomic<bool> finished{false};
    *state->fps_handle.lock() = std::thread([&] {
        while (!state->quit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // stopping a capture takes a while
        finished = true;
    });
    on_run_event(app, shell::RunEvent::Exit);
    EXPECT_TRUE(finished);
    // The handle is taken out of the State, so a later exit sequence finds nothing to join a
    // second time.
    EXPECT_FALSE(state->fps_handle.lock()->has_value());
}

// A thread whose body has returned is still joinable, and destroying a joinable std::thread ends
// the process, so the join is needed here too.
TEST_F(WindowEvents, ExitWithAFrameThreadThatAlreadyEnded) {
    FakeApp app;
    app.manage(state);
    *state->fps_handle.lock() = std::thread([] {});
    on_run_event(app, shell::RunEvent::Exit);
    EXPECT_FALSE(state->fps_handle.lock()->has_value());
}

// Restart saves like exit but leaves quit alone, so threads that watch it keep running.
TEST_F(WindowEvents, RestartSavesAMoveWithoutStoppingAnything) {
    FakeApp app;
    app.manage(state);
    move(5, 6);
    on_run_event(app, shell::RunEvent::Restart);
    EXPECT_FALSE(state->quit);
    EXPECT_FALSE(state->dirty);
    EXPECT_EQ(load_settings(state->settings_path).position, (Position{5, 6}));
}

TEST(ExitWithoutState, EndsTheProcess) {
    FakeApp app;
    EXPECT_EXIT(on_run_event(app, shell::RunEvent::Exit), testing::ExitedWithCode(1), "state");
}

TEST(ExitWaitsForAWriteInProgress, BeforeItReturns) {
    // A save that another thread started (it swapped dirty and holds the lock) is finished when
    // the exit sequence returns, so ending the process then cannot cut the write short.
    TempDir dir;
    State state(dir / "settings.json", default_config());
    // Set once the writer has the settings lock, so the exit sequence is not started before the
    // save is under way.
    std::atomic<bool> holding{false};
    std::thread writer([&] {
        auto settings = state.settings.lock();
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        settings->seconds = 300;
    });
    while (!holding) std::this_thread::yield();
    run_exit_sequence(state);
    EXPECT_EQ(state.settings.lock()->seconds, 300);
    writer.join();
}

}  // namespace
}  // namespace orvel
