/*
 * Runs the frame-rate thread on fakes for the clock, foreground window, child processes and tool
 * files, so seconds of capture pass without real waiting. Each test scripts who is in front at
 * which time and how the capture children behave, lets fps_thread run to its end, and then checks
 * the published reasons, the sleeps and the spawner's log. The log's order matters most: stop,
 * poll, perhaps terminate, wait, cancel. Separate tests cover installing the tool and reading the
 * foreground process.
 */
#include <gtest/gtest.h>

#include "fakes/fake_fps.hpp"
#include "fps/capture.hpp"
#include "fps/frame_stats.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using fakes::ChildScript;
using fakes::FakeClock;
using fakes::FakeForeground;
using fakes::FakeSpawner;
using fakes::MemoryToolFiles;

// Part of the session name, so "Orvel-7" in the tests below comes from this value. Both ids differ
// from 0, which means that no process is in front.
constexpr std::uint32_t kSelf = 7;
constexpr std::uint32_t kApp = 42;
const std::string kCsv =
    "Application,ProcessID,SwapChainAddress,TimeInSeconds,MsBetweenPresents\n"
    "app,42,0x1,0.1,10\napp,42,0x1,0.2,10\napp,42,0x1,0.3,10\n";
constexpr unsigned char kProgram[] = {'E', 'L', 'F', 1};
constexpr unsigned char kLicence[] = {'M', 'I', 'T'};

// Runs fps_thread on fakes: the foreground follows `script` over the fake time, `quit` is set at
// `quit_at`, and every sleep notes the reason that stood then.
struct ThreadRun {
    std::shared_ptr<State> state = std::make_shared<State>("", default_config());
    // These three pointers are borrowed. services owns the objects, and they stay valid because
    // moving a unique_ptr does not move what it points to.
    FakeClock* clock = nullptr;
    FakeSpawner* spawner = nullptr;
    MemoryToolFiles* files = nullptr;
    std::vector<std::pair<std::chrono::nanoseconds, std::string_view>> reasons;  // on each change
    FpsServices services;

    // The callback below captures this, so a ThreadRun must stay where it was built. The clock is
    // made first because the spawner and the foreground both refer to it.
    ThreadRun(std::function<std::uint32_t(std::chrono::nanoseconds)> script, std::vector<ChildScript> captures,
        std::chrono::nanoseconds quit_at = 10s) {
        auto c = std::make_unique<FakeClock>();
        clock = c.get();
        auto sp = std::make_unique<FakeSpawner>(*clock);
        spawner = sp.get();
        // One script is used for each capture started. With an empty list the first start fails,
        // which some tests rely on.
        spawner->captures = std::move(captures);
        auto f = std::make_unique<MemoryToolFiles>();
        files = f.get();
        services.foreground = std::make_unique<FakeForeground>(*clock, std::move(script));
        services.spawner = std::move(sp);
        services.files = std::move(f);
        services.clock = std::move(c);
        services.tool = ToolImage{kProgram, kLicence};
        services.self_pid = kSelf;
        clock->on_sleep = [this, quit_at](std::chrono::nanoseconds at) {
            // The clock reports the time after the sleep, so the sleep's own length is taken off
            // to get the moment it began. A first sleep of 550 ms is thus noted at 0.
            note(at - clock->sleeps.back());
            // quit changes only when a sleep ends, so the thread sees it at the first wake at or
            // after quit_at and not in the middle of a pass.
            if (at >= quit_at) state->quit.store(true);
        };
    }

    void note(std::chrono::nanoseconds at) {
        const std::string_view r = state->fps.lock()->reason;
        // Repeats are dropped, so the list holds changes only; a reason that comes back after
        // another one is listed again.
        if (reasons.empty() || reasons.back().second != r) reasons.emplace_back(at, r);
    }

    // Runs the thread to its end; the final reason is noted too.
    void go() {
        // Called directly and not on a thread of its own, so the test goes on only after it has
        // returned.
        fps_thread(state, "/data/tools", services);
        note(clock->elapsed());
    }

    std::vector<std::string_view> reason_texts() const {
        std::vector<std::string_view> out;
        for (const auto& [at, r] : reasons) out.push_back(r);
        return out;
    }
    // Counts attempts, including one whose child could not be started.
    std::size_t captures_started() const {
        return static_cast<std::size_t>(std::count_if(spawner->log.begin(), spawner->log.end(),
                                                      [](const std::string& s) { return s.starts_with("capture"); }));
    }
};

// adjust is a plain function pointer, so only lambdas without captures can be passed.
ChildScript child(std::string out, void (*adjust)(ChildScript&) = nullptr) {
    ChildScript c;
    c.out = std::move(out);
    if (adjust) adjust(c);
    return c;
}

auto always(std::uint32_t pid) {
    return [pid](std::chrono::nanoseconds) { return pid; };
}

TEST(FrameThread, OwnWindowInFrontOnlyWaits) {
    ThreadRun run(always(kSelf), {}, 3s);
    run.go();
    EXPECT_EQ(run.reason_texts(), (std::vector<std::string_view>{reason::kWaiting}));
    EXPECT_EQ(run.captures_started(), 0u);
    // With its own window in front the thread stays on the long idle wait and never turns to the
    // shorter passes of a capture.
    for (auto d : run.clock->sleeps) EXPECT_EQ(d, kIdleCycle);
}

// Dividing the durations gives a whole number: 100 at 0 ms, 101 at 550 ms, 102 at 1100 ms. A
// capture needs the same process at two readings in a row, which this script never gives.
TEST(FrameThread, ForegroundThatChangesBetweenReadingsStartsNoCapture) {
    // Another process at each reading: 550 ms apart, never the same twice.
    ThreadRun run([](std::chrono::nanoseconds t) { return static_cast<std::uint32_t>(100 + t / 550ms); }, {}, 3s);
    run.go();
    EXPECT_EQ(run.captures_started(), 0u);
}

TEST(FrameThread, CaptureOfASteadyForegroundPublishesAfterPointNineSecondsAndStopsOnQuit) {
    ThreadRun run(always(kApp), {child(kCsv)}, 3s);
    run.go();
    // Exactly two: the capture itself and the command that stops its session by name.
    ASSERT_EQ(run.spawner->commands.size(), 2u);
    const Command& capture = run.spawner->commands[0];
    EXPECT_EQ(capture.program, std::filesystem::path("/data/tools/orvel-frametool"));
    EXPECT_EQ(capture.args,
              (std::vector<std::string>{"--session_name", "Orvel-7", "--process_id", "42", "--v1_metrics",
                                        "--no_track_gpu", "--no_track_input", "--no_track_display", "--output_stdout",
                                        "--no_console_stats", "--terminate_on_proc_exit"}));
    EXPECT_TRUE(capture.pipe_output);
    EXPECT_EQ(run.spawner->commands[1].args,
              (std::vector<std::string>{"--session_name", "Orvel-7", "--terminate_existing_session"}));
    EXPECT_FALSE(run.spawner->commands[1].pipe_output);

    // Rows arrived when the readers started (550 ms); the first statistics come at the first
    // pass at least 0.9 s later, and once the newest second holds nothing, no recent frames.
    EXPECT_EQ(run.reason_texts(), (std::vector<std::string_view>{reason::kWaiting, reason::kPresenting,
                                                                 reason::kNoRecentFrames}));
    // The capture starts after one idle cycle of 550 ms and the first statistics need another 0.9
    // s, so frames cannot be reported before 1.45 s.
    EXPECT_GE(run.reasons[1].first, kIdleCycle + kStatisticsInterval);
    // The stop command, then the child is found ended (no termination) and waited for, and its
    // pipes are cancelled once they have passed on what they hold.
    const auto stop = std::find(run.spawner->log.begin(), run.spawner->log.end(), "stop Orvel-7");
    // Asserted first, because a range that starts at end() would be compared as an empty list and
    // hide the real cause.
    ASSERT_NE(stop, run.spawner->log.end());
    EXPECT_EQ(std::vector<std::string>(stop, run.spawner->log.end()),
              (std::vector<std::string>{"stop Orvel-7", "poll", "wait", "cancel"}));
}

TEST(FrameThread, ChildThatIgnoresTheStopIsTerminated) {
    ThreadRun run(always(kApp), {child(kCsv, [](ChildScript& c) { c.ignores_stop = true; })}, 2s);
    run.go();
    const auto stop = std::find(run.spawner->log.begin(), run.spawner->log.end(), "stop Orvel-7");
    ASSERT_NE(stop, run.spawner->log.end());
    // The poll finds the child still running, so termination comes in before the wait; without it
    // the wait would not end.
    EXPECT_EQ(std::vector<std::string>(stop, run.spawner->log.end()),
              (std::vector<std::string>{"stop Orvel-7", "poll", "terminate", "wait", "cancel"}));
}

TEST(FrameThread, ChildThatCannotBeEndedHasItsOutputCancelledSoTheThreadStillEnds) {
    ThreadRun run(always(kApp), {child("", [](ChildScript& c) { c.unkillable = true; })}, 2s);
    run.go();
    // That go() returned at all is half of the check: the output is cancelled even though the
    // child is still there, which releases whoever is reading it.
    EXPECT_EQ(run.spawner->log.back(), "cancel");
}

TEST(FrameThread, StopCommandThatCannotStartStillEndsTheChild) {
    ThreadRun run(always(kApp), {child(kCsv)}, 2s);
    // The attempt is still logged as "stop", but the child never hears of it, so the poll finds it
    // alive and it is terminated.
    run.spawner->stop_fails_to_start = true;
    run.go();
    const auto stop = std::find(run.spawner->log.begin(), run.spawner->log.end(), "stop Orvel-7");
    EXPECT_EQ(std::vector<std::string>(stop, run.spawner->log.end()),
              (std::vector<std::string>{"stop Orvel-7", "poll", "terminate", "wait", "cancel"}));
}

TEST(FrameThread, PipesHeldByADescendantAreCancelledOnceTheChildIsReaped) {
    // The child ends at the stop, but what it left behind keeps its pipes open.
    for (const bool by_itself : {false, true}) {
        ThreadRun run(always(kApp), {child(kCsv, [](ChildScript& c) { c.output_held = true; })}, 2s);
        // The script can still be edited here because the child is started only in go(). The
        // second round covers a child that ends without having been told to stop.
        if (by_itself) run.spawner->captures[0].ends_at = 1500ms;
        run.go();
        EXPECT_FALSE(run.spawner->held->gave_up.load()) << by_itself;
        EXPECT_EQ(run.spawner->log.back(), "cancel") << by_itself;
    }
}

TEST(FrameThread, ChangingForegroundStopsTheCaptureAndStartsOneForTheNext) {
    ThreadRun run([](std::chrono::nanoseconds t) { return t < 2s ? kApp : 43u; },
            {child(kCsv), ChildScript{}}, 5s);
    run.go();
    EXPECT_EQ(run.spawner->log[0], "capture 42");
    const auto second = std::find(run.spawner->log.begin(), run.spawner->log.end(), "capture 43");
    ASSERT_NE(second, run.spawner->log.end());
    // The search ends at the second capture, so the stop must come before it. Both captures use
    // the same session name, and the first has to be over before the next begins.
    EXPECT_NE(std::find(run.spawner->log.begin(), second, "stop Orvel-7"), second);
}

// The thread's own process counts as no foreground, so the capture ends and no other one starts.
TEST(FrameThread, OwnWindowBroughtToFrontDuringACaptureStopsIt) {
    ThreadRun run([](std::chrono::nanoseconds t) { return t < 2s ? kApp : kSelf; }, {child(kCsv)}, 4s);
    run.go();
    EXPECT_EQ(run.captures_started(), 1u);
    EXPECT_NE(std::find(run.spawner->log.begin(), run.spawner->log.end(), "stop Orvel-7"), run.spawner->log.end());
    EXPECT_EQ(run.reason_texts().back(), reason::kWaiting);
}

TEST(FrameThread, ChildEndedByItselfHoldsUntilTheTargetLeavesThenCapturesAgainOnReturn) {
    // The target is away from 3 s to 4 s. That gap is what lifts the hold; while the process stays
    // in front, a child that ended by itself is not started again.
    ThreadRun run([](std::chrono::nanoseconds t) { return t < 3s || t >= 4s ? kApp : 0u; },
            {child(kCsv, [](ChildScript& c) { c.ends_at = 1s; }), ChildScript{}}, 6s);
    run.go();
    EXPECT_EQ(run.captures_started(), 2u);
    const auto texts = run.reason_texts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], reason::kWaiting);
    EXPECT_EQ(texts[1], reason::kUnavailableForApp);
    EXPECT_EQ(texts[2], reason::kWaiting);
    // Held in 500 ms steps, and no stop command for a child that ended by itself.
    EXPECT_NE(std::find(run.clock->sleeps.begin(), run.clock->sleeps.end(), kHeldPass), run.clock->sleeps.end());
    const auto second = std::find(run.spawner->log.begin(), run.spawner->log.end(), "capture 42") + 1;
    EXPECT_EQ(std::find(run.spawner->log.begin(), second, "stop Orvel-7"), second);
}

TEST(FrameThread, ChildEndedWithTheTargetGoneGoesOnQuietly) {
    // The target exits at 1 s: its child ends and the foreground is empty from then on.
    ThreadRun run([](std::chrono::nanoseconds t) { return t < 1s ? kApp : 0u; }, {child("", [](ChildScript& c) { c.ends_at = 1s; })}, 3s);
    run.go();
    // The app is reported as unavailable only if it is still in front when its child ends. Here
    // the target left at the same moment, so no such reason may appear.
    for (auto r : run.reason_texts()) EXPECT_NE(r, reason::kUnavailableForApp);
}

// The refusal is read from the child's error output and wins over the change of foreground at 2 s:
// the second script is never used, although process 43 is in front from then on.
TEST(FrameThread, AccessDeniedEndsTheThreadAfterTheCaptureEvenWhenTheForegroundChanged) {
    ThreadRun run([](std::chrono::nanoseconds t) { return t < 2s ? kApp : 43u; },
            {child(kCsv, [](ChildScript& c) { c.err = "orvel-frametool: Access denied by the X server\n"; }), ChildScript{}}, 10s);
    run.go();
    EXPECT_EQ(run.reason_texts().back(), reason::kAccessDenied);
    EXPECT_EQ(run.captures_started(), 1u);
    EXPECT_FALSE(run.state->quit.load());  // it ended by itself
    // Far below the 10 s at which quit would have been set, so the thread did not need it in order
    // to end.
    EXPECT_LT(run.clock->elapsed(), 3s);
}

TEST(FrameThread, ChildThatCannotStartEndsTheThread) {
    ThreadRun run(always(kApp), {}, 10s);
    run.go();
    EXPECT_EQ(run.reason_texts().back(), reason::kCouldNotStart);
    EXPECT_EQ(run.captures_started(), 1u);
    // Under 1 s leaves room for the one idle cycle that confirms the foreground, but not for a
    // second attempt after the failure.
    EXPECT_LT(run.clock->elapsed(), 1s);
}

TEST(FrameThread, QuitAlreadySetAfterInstallingPublishesNothing) {
    ThreadRun run(always(kApp), {}, 0s);
    run.state->quit.store(true);
    run.go();
    EXPECT_EQ(run.state->fps.lock()->reason, "");
    EXPECT_TRUE(run.clock->sleeps.empty());
    // Both files are there although quit was set from the start, so the installation comes before
    // the first look at quit, and nothing is published or slept after it.
    EXPECT_EQ(run.files->files.size(), 2u);
}

TEST(Install, WritesTheProgramOnlyWhenItsBytesDifferAndTheLicenceAlways) {
    MemoryToolFiles files;
    const ToolImage tool{kProgram, kLicence};
    const std::filesystem::path tools = "/data/tools";
    ASSERT_TRUE(install_presentmon(files, tools, tool));
    EXPECT_EQ(files.program_writes, 1);
    EXPECT_EQ(files.files.at(tools / "orvel-frametool"), "ELF\x01");
    EXPECT_EQ(files.files.at(tools / "orvel-frametool-LICENSE.txt"), "MIT");

    // The licence is put back without a comparison, while the counter below shows that the
    // matching program was left untouched.
    files.files.at(tools / "orvel-frametool-LICENSE.txt") = "changed";
    ASSERT_TRUE(install_presentmon(files, tools, tool));
    EXPECT_EQ(files.program_writes, 1);  // same bytes: kept
    EXPECT_EQ(files.files.at(tools / "orvel-frametool-LICENSE.txt"), "MIT");

    // One byte changed, shorter, longer: rewritten.
    for (const std::string& other : {std::string("ELF\x02"), std::string("ELF"), std::string("ELF\x01\x00", 5)}) {
        files.files.at(tools / "orvel-frametool") = other;
        // Taken afresh in each round, so the check asks for exactly one write per differing
        // content. The last content has an explicit length of 5 to keep its trailing zero byte,
        // which a plain C string would lose.
        const int before = files.program_writes;
        ASSERT_TRUE(install_presentmon(files, tools, tool));
        EXPECT_EQ(files.program_writes, before + 1) << other;
    }

    // The same bytes without the run bit get it back without a rewrite.
    files.executable.clear();
    // The write count must stay the same here: only the permission is missing, and it is restored
    // on the existing file.
    const int before = files.program_writes;
    ASSERT_TRUE(install_presentmon(files, tools, tool));
    EXPECT_EQ(files.program_writes, before);
    EXPECT_TRUE(files.executable.contains(tools / "orvel-frametool"));
}

TEST(Install, FailureMeansToolUnavailableUntilExit) {
    // Round 0 fails to make the folder and round 1 fails on the licence alone. Both end with the
    // same reason, so a program without its licence is not run either.
    for (int which = 0; which < 2; ++which) {
        ThreadRun run(always(kApp), {}, 10s);
        if (which == 0) run.files->fail_folder = true;
        else run.files->read_only.insert("/data/tools/orvel-frametool-LICENSE.txt");
        run.go();
        EXPECT_EQ(run.reason_texts(), (std::vector<std::string_view>{reason::kToolUnavailable})) << which;
        EXPECT_EQ(run.captures_started(), 0u);
    }
}

TEST(ForegroundPid, OwnProcessCountsAsNone) {
    FakeClock clock;
    FakeForeground self(clock, always(kSelf)), other(clock, always(kApp)), none(clock, always(0));
    // 0 stands both for no foreground process and for the thread's own, so callers need a single
    // test for "nothing to capture".
    EXPECT_EQ(foreground_pid(self, kSelf), 0u);
    EXPECT_EQ(foreground_pid(other, kSelf), kApp);
    EXPECT_EQ(foreground_pid(none, kSelf), 0u);
    // The largest 32-bit id has to be printed as unsigned; read as signed it would give -1.
    EXPECT_EQ(session_name(4294967295u), "Orvel-4294967295");
}

}  // namespace
}  // namespace orvel
