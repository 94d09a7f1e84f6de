/*
 * Checks the figures worked out from stored samples at a fixed moment: current from the newest
 * second of the chosen swapchain, average from what is left after ten seconds' pruning, low from
 * its slowest percent. Most tests fill a map and call a helper that returns the figures and also
 * prunes the map it is given, so they can look at the rings afterwards. The remaining tests cover
 * the JSON form, the sort order, and the way from a log and a clock into the shared state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fakes/fake_fps.hpp"
#include "fps/frame_stats.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using fakes::FakeClock;

const SteadyClock::time_point now = SteadyClock::time_point{} + 1000h;

// `count` samples of `ms` each, the newest arriving at `newest`, spaced by their own frame time.
void add_steady(SwapchainMap& map, std::uint64_t key, std::size_t count, double ms,
                SteadyClock::time_point newest = now) {
    // Counts down so that the oldest sample is stored first, as samples would arrive. The test
    // comes before the decrement, so the body sees count - 1 down to 0 and the unsigned index is
    // not used after it wraps. Three samples of 10 ms arrive at newest - 20 ms, newest - 10 ms and
    // newest.
    for (std::size_t i = count; i-- > 0;) {
        const auto at = newest - std::chrono::duration_cast<SteadyClock::duration>(
                                     std::chrono::duration<double, std::milli>(ms * static_cast<double>(i)));
        store_frame_sample(map, key, {at, ms});
    }
}

FrameStats stats_of(SwapchainMap& map) {
    // The calculation works in a buffer that its caller owns; a new one here keeps calls
    // independent of each other.
    std::vector<double> scratch;
    return frame_stats_at(map, now, scratch);
}

TEST(FrameStats, SteadySixtyForMoreThanTenSeconds) {
    SwapchainMap map;
    add_steady(map, 1, 720, 16.667);  // 12 s
    const FrameStats s = stats_of(map);
    EXPECT_EQ(s.reason, reason::kPresenting);
    EXPECT_NEAR(*s.current, 60, 0.05);
    EXPECT_NEAR(*s.average, 60, 0.05);
    EXPECT_NEAR(*s.low, 60, 0.05);
    // Sample 599 back from the newest is 599 * 16.667 = 9983.5 ms old and stays; number 600 is
    // 10000.2 ms old and goes. With number 0 that leaves 600.
    EXPECT_EQ(map.at(1).size(), 600u);  // samples older than 10 s are gone
}

// Low is k * 1000 divided by the sum of the k slowest frame times, where k is a hundredth of the
// samples rounded up. 200 samples give k = 2 and 201 give k = 3, which brings in the 30 ms frame.
// Below 100 samples there is no low, though the average is still there.
TEST(FrameStats, LowNeedsAHundredSamplesAndTakesTheSlowestPercentRoundedUp) {
    struct Case {
        std::size_t len;
        std::optional<double> low;
    } cases[] = {
        {99, std::nullopt},
        {100, 1000.0 / 50},              // k = 1: the single slowest frame
        {101, 2 * 1000.0 / (50 + 40)},   // k = 2
        {200, 2 * 1000.0 / (50 + 40)},
        {201, 3 * 1000.0 / (50 + 40 + 30)},
    };
    for (const auto& c : cases) {
        SwapchainMap map;
        std::vector<double> times(c.len, 5.0);
        times[3] = 50;
        times[10] = 40;
        times[20] = 30;
        // Arrivals lie 1 ms apart whatever the frame times say, so even 201 samples fit in the
        // newest second and none is pruned.
        for (std::size_t i = 0; i < c.len; ++i) store_frame_sample(map, 1, {now - 1ms * (c.len - i), times[i]});
        const FrameStats s = stats_of(map);
        EXPECT_EQ(s.low, c.low) << c.len;
        ASSERT_TRUE(s.average) << c.len;
    }
}

TEST(FrameStats, TiesGoToTheFirstInWalkOrderAndStaleSwapchainsAreNeverChosen) {
    SwapchainMap map;
    add_steady(map, 1, 10, 10);
    add_steady(map, 2, 10, 20);
    // The oldest of these is about 5.3 s old, so pruning leaves them in place; what rules the
    // swapchain out is the empty newest second.
    add_steady(map, 3, 4096, 1, now - 1200ms);  // many samples, none in the newest second
    // Swapchains 1 and 2 tie with ten samples each in the newest second. Which of them wins
    // depends on this map's walk order, so the test walks the map itself to find out.
    const std::uint64_t first = [&] {
        for (const auto& [k, ring] : map) {
            if (k != 3) return k;
        }
        return std::uint64_t{0};
    }();
    const FrameStats s = stats_of(map);
    // 10 ms frames give 1000 / 10 = 100 and 20 ms frames give 50, so the figure tells which
    // swapchain was chosen.
    EXPECT_EQ(*s.current, first == 1 ? 100.0 : 50.0);
}

TEST(FrameStats, OnlyStaleSwapchainsMeanNoRecentFrames) {
    SwapchainMap map;
    add_steady(map, 3, 4096, 1, now - 1200ms);
    const FrameStats s = stats_of(map);
    EXPECT_EQ(s.reason, reason::kNoRecentFrames);
    EXPECT_FALSE(s.current || s.average || s.low);
    SwapchainMap empty;
    // A map without swapchains gives the same reason as one whose swapchains are all stale.
    EXPECT_EQ(stats_of(empty).reason, reason::kNoRecentFrames);
}

TEST(FrameStats, OneAndTenSecondBoundariesAreInclusive) {
    SwapchainMap map;
    store_frame_sample(map, 1, {now - 10s - 1ns, 1000});  // dropped
    store_frame_sample(map, 1, {now - 10s, 1000});        // kept
    store_frame_sample(map, 1, {now - 1s - 1ns, 500});    // outside the newest second
    store_frame_sample(map, 1, {now - 1s, 20});           // counts for current
    store_frame_sample(map, 1, {now, 30});
    const FrameStats s = stats_of(map);
    EXPECT_EQ(map.at(1).size(), 4u);
    // Two frames of 20 and 30 ms make 2000 / 50 = 40. The 500 ms frame, one nanosecond outside the
    // second, would have changed this.
    EXPECT_EQ(*s.current, 2 * 1000.0 / 50);
    // The four samples left add up to 1000 + 500 + 20 + 30 = 1550 ms.
    EXPECT_EQ(*s.average, 4 * 1000.0 / 1550);
}

TEST(FrameStats, EveryRingIsPrunedAndAnEmptiedRingKeepsItsEntry) {
    SwapchainMap map;
    add_steady(map, 1, 5, 10);
    store_frame_sample(map, 2, {now - 11s, 10});
    // Called for its pruning alone; the figures do not matter here. Swapchain 2 is not the one
    // chosen for them and must be pruned all the same.
    stats_of(map);
    ASSERT_TRUE(map.contains(2));
    EXPECT_TRUE(map.at(2).empty());
}

// The sample arrives 5 s after now, yet it counts towards the newest second.
TEST(FrameStats, SamplesFromTheFutureHaveAgeZero) {
    SwapchainMap map;
    store_frame_sample(map, 1, {now + 5s, 10});
    EXPECT_EQ(*stats_of(map).current, 100.0);
}

TEST(FrameStats, OverflowToInfinityIsPublishedAndWrittenAsNull) {
    SwapchainMap map;
    // 1000 divided by the smallest positive double is too large for a double, so current and
    // average become infinite. JSON has no infinity, hence the nulls, while the reason still says
    // that frames are presented.
    store_frame_sample(map, 1, {now, std::numeric_limits<double>::denorm_min()});
    const FrameStats s = stats_of(map);
    EXPECT_TRUE(std::isinf(*s.current));
    std::string out;
    json::Writer w(out);
    serialize_frame_stats(s, w);
    EXPECT_EQ(out, R"({"current":null,"average":null,"low":null,"reason":"Foreground presentation rate"})");
}

TEST(FrameStats, JsonOfTheInitialValueAndOfFigures) {
    std::string out;
    json::Writer w(out);
    serialize_frame_stats(FrameStats{}, w);
    EXPECT_EQ(out, R"({"current":null,"average":null,"low":null,"reason":""})");
    out.clear();
    json::Writer w2(out);
    serialize_frame_stats(FrameStats{59.5, 60, 0.1, reason::kPresenting}, w2);
    EXPECT_EQ(out, R"({"current":59.5,"average":60,"low":0.1,"reason":"Foreground presentation rate"})");
}

// Equal values must give false: the standard sorting algorithms need a strict order.
TEST(FrameStats, SlowestFirstIsDescending) {
    EXPECT_TRUE(slowest_first(2, 1));
    EXPECT_FALSE(slowest_first(1, 2));
    EXPECT_FALSE(slowest_first(1, 1));
}

TEST(FrameStats, ComputeTakesTheLogsClockAndPublishes) {
    State state("", default_config());
    FrameLog log;
    FakeClock clock;
    store_frame_sample(log.swapchains, 1, {FakeClock::start(), 10});
    std::vector<double> scratch;
    compute_frame_stats(log, state, clock, scratch);
    // The figures are copied out while the temporary lock is held, which ends with this statement.
    const FrameStats s = *state.fps.lock();
    EXPECT_EQ(s.reason, reason::kPresenting);
    EXPECT_EQ(s.current, 100.0);
    EXPECT_EQ(s.low, std::nullopt);
}

}  // namespace
}  // namespace orvel
