/*
 * Runs the application's setup against a fake shell and a temporary data folder, with thread
 * bodies that only record what they were given. The fixture points a global at its record, setup
 * starts the three threads, and the tests compare the window's call log, the managed State and the
 * record. The destructor waits for all three bodies before anything they use is destroyed. The
 * SetupFailure tests do without the fixture, because there setup must fail before it has a State
 * to share.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "state/settings.hpp"
#include "app/setup.hpp"
#include "app/window_events.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/temp_dir.hpp"

namespace orvel {
namespace {

using fakes::FakeApp;
using fakes::TempDir;

// What the thread bodies saw: their thread's name and the State they were given.
struct Started {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> names;
    std::vector<std::shared_ptr<State>> states;
    std::shared_ptr<shell::Emitter> emitter;
    std::filesystem::path frames_folder;

    // Runs on the started threads, so the fields are changed under the mutex. The name is read by
    // the thread itself, which shows that the body runs on the thread that carries it.
    void record(std::shared_ptr<State> state, std::shared_ptr<shell::Emitter> app = nullptr) {
        // Linux limits a thread name to 15 characters and a terminating zero, so 16 bytes hold any
        // name.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard lock(mutex);
        names.emplace_back(name);
        states.push_back(std::move(state));
        // Two of the three bodies pass no emitter; without this test a later one would overwrite
        // the stored emitter with null.
        if (app) emitter = std::move(app);
        changed.notify_all();
    }
    // Returns false if fewer than n bodies have recorded within 5 seconds. The predicate is
    // checked before sleeping too, so bodies that finished before the call are not missed.
    bool wait_for(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return names.size() >= n; });
    }
};

// The recording bodies are lambdas without captures, so they reach the current fixture's record
// through this global. It is null outside the fixture's lifetime, when no body may run.
Started* started = nullptr;

constexpr ThreadBodies kRecordingBodies{
    [](std::shared_ptr<State> state) { started->record(std::move(state)); },
    [](std::filesystem::path folder, std::shared_ptr<State> state) {
        {
            // The inner scope gives the mutex up before record() takes it again; std::mutex is not
            // recursive, so keeping it would deadlock. The folder is stored first, so a waiter
            // that counts this thread's name also sees its folder.
            std::lock_guard lock(started->mutex);
            started->frames_folder = std::move(folder);
        }
        started->record(std::move(state));
    },
    [](std::shared_ptr<shell::Emitter> app, std::shared_ptr<State> state) { started->record(std::move(state), std::move(app)); },
};

class Setup : public testing::Test {
protected:
    Setup() {
        started = &record;
        // Neither "data" nor the folder below it exists yet, so setup has to create both levels.
        app.data_dir = dir / "data" / "io.orvel.app";
    }
    ~Setup() override {
        record.wait_for(3);  // the detached threads are done before `record` goes
        if (const auto state = app.state<State>()) run_exit_sequence(*state);  // joins "orvel-frames"
        started = nullptr;
    }

    std::filesystem::path settings() const { return *app.data_dir / "settings.json"; }
    void write_settings(std::string_view text) {
        std::filesystem::create_directories(*app.data_dir);
        fakes::write_file(settings(), text);
    }

    // Members are destroyed in reverse order, so the folder is removed after the app and the
    // record are gone.
    TempDir dir;
    FakeApp app;
    Started record;
};

TEST_F(Setup, WithoutSettingsFileUsesDefaultsAndWritesNothing) {
    EXPECT_EQ(setup_app_with(app, kRecordingBodies), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(*app.data_dir));
    EXPECT_FALSE(std::filesystem::exists(settings()));

    const auto state = app.state<State>();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->settings_path, settings());
    EXPECT_EQ(*state->settings.lock(), default_config());
    EXPECT_FALSE(state->dirty || state->quit);
    // Centred by the shell: no monitor lookup and no move.
    EXPECT_EQ(app.main().calls, (std::vector<std::string>{"always_on_top=1", "show"}));
    EXPECT_TRUE(app.main().handler);
}

// The names setup asked threads for, in the order it asked: the order is decided there, not by
// which thread body happens to run first.
std::vector<std::string> start_order;

// Notes the name and then starts a real thread, so the order is seen without changing what runs.
std::optional<std::thread> recording_start(const char* name, std::function<void()> body, std::string* error) {
    start_order.emplace_back(name);
    return start_named_thread(name, std::move(body), error);
}

TEST_F(Setup, StartsThePingFramesAndSamplerThreadsNamedWithTheOneState) {
    // The vector is global and keeps its names from one run to the next when the tests are
    // repeated in one process.
    start_order.clear();
    ASSERT_EQ(setup_app_with(app, kRecordingBodies, recording_start), std::nullopt);
    EXPECT_EQ(start_order, (std::vector<std::string>{"orvel-ping", "orvel-frames", "orvel-sampler"}));
    ASSERT_TRUE(record.wait_for(3));
    std::lock_guard lock(record.mutex);
    // Each body runs on the thread of its own name, in whatever order they began.
    auto names = record.names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"orvel-frames", "orvel-ping", "orvel-sampler"}));
    const auto state = app.state<State>();
    for (const auto& s : record.states) EXPECT_EQ(s, state);
    EXPECT_EQ(record.emitter, app.emitter);
    EXPECT_EQ(record.frames_folder, *app.data_dir);
    // The frame-rate thread's handle is kept for the exit handler.
    EXPECT_TRUE(state->fps_handle.lock()->has_value());
}

// The call log keeps its order, so comparing the whole list also shows that the flag is set before
// the window appears.
TEST_F(Setup, PinnedFalseTurnsKeepAboveOffBeforeShowing) {
    write_settings(R"({"endpoint":"192.0.2.7","pinned":false,"seconds":30})");
    ASSERT_EQ(setup_app_with(app, kRecordingBodies), std::nullopt);
    EXPECT_EQ(app.main().calls, (std::vector<std::string>{"always_on_top=0", "show"}));
}

TEST_F(Setup, SavedPositionIsPlacedBeforeShowing) {
    write_settings(R"({"endpoint":"192.0.2.7","position":[1800,900],"pinned":true,"seconds":30})");
    // At scale 1.5 the window needs 636 by 858 pixels, so the saved 1800,900 is pulled back to
    // 1920 - 636 = 1284 and 1040 - 858 = 182.
    app.main().monitor_list = std::vector<shell::Monitor>{{0, 0, 1920, 1040, 1.5}};
    ASSERT_EQ(setup_app_with(app, kRecordingBodies), std::nullopt);
    EXPECT_EQ(app.main().calls, (std::vector<std::string>{"always_on_top=1", "monitors", "position=1284,182", "show"}));
    // The stored position is the saved one, not where the window went.
    EXPECT_EQ(app.state<State>()->settings.lock()->position, (Position{1800, 900}));
}

TEST_F(Setup, SavedPositionOnNoMonitorLeavesTheWindowCentred) {
    write_settings(R"({"endpoint":"192.0.2.7","position":[-500,10],"pinned":true,"seconds":30})");
    app.main().monitor_list = std::vector<shell::Monitor>{{0, 0, 1920, 1040, 1.5}};
    ASSERT_EQ(setup_app_with(app, kRecordingBodies), std::nullopt);
    EXPECT_EQ(app.main().calls, (std::vector<std::string>{"always_on_top=1", "monitors", "show"}));
}

// Calls are logged even when they fail, so the list shows setup going on to "show" after each
// failure. With no monitor list there is nothing to place the point on, hence no position call.
TEST_F(Setup, WindowFailuresAreIgnored) {
    write_settings(R"({"endpoint":"192.0.2.7","position":[10,10],"pinned":true,"seconds":30})");
    app.main().monitor_list = std::nullopt;
    app.main().fail = true;
    ASSERT_EQ(setup_app_with(app, kRecordingBodies), std::nullopt);
    EXPECT_EQ(app.main().calls, (std::vector<std::string>{"always_on_top=1", "monitors", "show"}));
}

TEST_F(Setup, WindowEventsReachTheState) {
    ASSERT_EQ(setup_app_with(app, kRecordingBodies), std::nullopt);
    app.main().deliver({.kind = shell::WindowEventKind::Moved, .x = 7, .y = 8});
    const auto state = app.state<State>();
    EXPECT_EQ(state->settings.lock()->position, (Position{7, 8}));
    EXPECT_TRUE(state->dirty);
}

TEST_F(Setup, InvalidFileIsLeftAsItIs) {
    // This differs from the accepted settings in the pinned test only by its endpoint, and that is
    // enough for the whole file to be refused: pinned also falls back to its default.
    write_settings("{\"endpoint\":\"127.0.0.1\",\"pinned\":false,\"seconds\":30}");
    ASSERT_EQ(setup_app_with(app, kRecordingBodies), std::nullopt);
    EXPECT_EQ(*app.state<State>()->settings.lock(), default_config());
    EXPECT_EQ(fakes::read_file(settings()), "{\"endpoint\":\"127.0.0.1\",\"pinned\":false,\"seconds\":30}");
}

TEST(SetupFailure, UnresolvedFolderReturnsTheShellsError) {
    FakeApp app;
    // data_dir is left unset here, and the shell's own text comes back unchanged as setup's error.
    EXPECT_EQ(setup_app_with(app, kRecordingBodies), "no home folder");
    EXPECT_FALSE(app.state<State>());
}

TEST(SetupFailure, FolderThatCannotBeCreatedReturnsTheError) {
    TempDir dir;
    // A regular file where a parent folder should be makes the creation fail with "not a
    // directory", whatever rights the user running the tests has.
    fakes::write_file(dir / "file", "");
    FakeApp app;
    app.data_dir = dir / "file" / "io.orvel.app";
    const auto error = setup_app_with(app, kRecordingBodies);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, std::make_error_code(std::errc::not_a_directory).message());
}

TEST(SetupFailure, MissingWindowEndsTheProcess) {
    TempDir dir;
    FakeApp app;
    app.data_dir = dir.path();
    app.windows.clear();
    // The statement runs in a child process, so ending it leaves the test program alive; the
    // pattern is matched against the child's standard error.
    EXPECT_EXIT(setup_app_with(app, kRecordingBodies), testing::ExitedWithCode(1), "^Missing Orvel window\n$");
}

}  // namespace
}  // namespace orvel
