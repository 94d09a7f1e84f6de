/*
 * Checks when the sampler loop runs its passes and what it sends, without real waiting. The loop
 * reads a shared fake time; its sleep callback jumps that time to the requested deadline, and the
 * emitter's callback moves it on to imitate a slow pass. The same emitter callback sets quit,
 * which ends the run.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sampler/linux/services.hpp"
#include "sampler/sampler.hpp"

using namespace orvel;
using namespace std::chrono_literals;

TEST(Deadline, LatePassRestartsTheGridInsteadOfCatchingUp) {
    const SteadyClock::time_point t{};
    struct Case {
        std::chrono::milliseconds deadline, now, next;
    } cases[] = {
        {1000ms, 1020ms, 2000ms},  // on time: one second on
        {1000ms, 3500ms, 4500ms},  // 2.5 s late: one second after it ended
        {1000ms, 2000ms, 3000ms},  // exactly at the next deadline: not later than now
        {1000ms, 1999ms, 2000ms},
    };
    // The next deadline is one second after the old one if that is still later than now, otherwise
    // one second after now. At 1999 ms the grid holds and leaves only 1 ms.
    for (const auto& c : cases) EXPECT_EQ(next_deadline(t + c.deadline, t + c.now), t + c.next) << c.now.count();
}

namespace {

struct RecordingEmitter final : shell::Emitter {
    std::vector<std::string> payloads;
    std::function<void()> on_emit;
    bool emit(std::string_view event, std::string_view payload) override {
        EXPECT_EQ(event, "orvel-sample");
        payloads.emplace_back(payload);
        if (on_emit) on_emit();
        return false;  // a failed emit must not stop the loop
    }
};

}  // namespace

TEST(SamplerLoop, EmitsOnTheGridCopiesSnapshotsAndStopsAfterQuit) {
    State state("", default_config());
    {
        auto p = state.ping.lock();
        p->endpoint = "10.0.0.1";
        p->ms = 7;
        p->sent = 1;
    }
    *state.fps.lock() = FrameStats{std::nullopt, std::nullopt, std::nullopt, "Waiting for a foreground application"};

    auto now = std::make_shared<SteadyClock::time_point>();
    SamplerServices services = linux_sampler_services(std::string(ORVEL_FIXTURES) + "/sampler/bare");
    services.now = [now] { return *now; };
    std::vector<SteadyClock::time_point> sleeps;
    RecordingEmitter app;
    app.on_emit = [&] {
        if (app.payloads.size() == 2) *now += 2500ms;  // the second pass ends 2.5 s late
        if (app.payloads.size() == 4) state.quit.store(true);
    };
    sampler_loop(app, state, std::move(services), [&](SteadyClock::time_point t) {
        sleeps.push_back(t);
        *now = t;
    });

    ASSERT_EQ(app.payloads.size(), 4u);  // the pass under way when quit was set still emitted
    const SteadyClock::time_point t0{};
    // Each pass follows a sleep. The second starts at 2 s and ends at 4.5 s, so the next is due at
    // 5.5 s.
    EXPECT_EQ(sleeps, (std::vector<SteadyClock::time_point>{t0 + 1s, t0 + 2s, t0 + 5500ms, t0 + 6500ms}));
    auto j = nlohmann::json::parse(app.payloads.back());
    EXPECT_EQ(j["ping"]["endpoint"], "10.0.0.1");
    EXPECT_EQ(j["ping"]["ms"], 7);
    EXPECT_EQ(j["fps"]["reason"], "Waiting for a foreground application");
    EXPECT_EQ(j["totalBytes"], 1024000);
    EXPECT_TRUE(j["gpu"].is_null());
}
