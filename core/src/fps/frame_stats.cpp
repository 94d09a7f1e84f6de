/*
 * Turns the rings of frame times into a current rate, an average and a 1 % low, and replaces the
 * shared snapshot with them. Each ring is pruned first, then the one with the most samples in the
 * last second supplies all three figures. compute_frame_stats takes the state's fps lock while it
 * holds the log's lock, so code that needs both must take them in that order.
 */
#include "fps/frame_stats.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace orvel {

namespace {

constexpr auto kNewestWindow = std::chrono::seconds(1);
constexpr auto kHeldWindow = std::chrono::seconds(10);
constexpr std::size_t kSamplesForLow = 100;

SteadyClock::duration age(SteadyClock::time_point now, const FrameSample& s) {
    // An arrival later than `now` counts as age zero, so an age is never negative.
    return s.arrived < now ? now - s.arrived : SteadyClock::duration::zero();
}

// The samples at the newest end that are at most one second old.
std::size_t newest_second_count(const FrameRing& ring, SteadyClock::time_point now) {
    std::size_t n = 0;
    // Stopping at the first sample that is too old relies on the ring being in order of arrival.
    for (auto it = ring.rbegin(); it != ring.rend() && age(now, *it) <= kNewestWindow; ++it) ++n;
    return n;
}

void drop_older_than_held_window(FrameRing& ring, SteadyClock::time_point now) {
    while (!ring.empty() && age(now, ring.front()) > kHeldWindow) ring.pop_front();
}

// The 1 % low: the rate over the slowest ceil(len / 100) frame times.
double low_rate(std::vector<double>& times) {
    // Rounds up: 100 times give 1, 101 give 2 and 250 give 3.
    const std::size_t k = (times.size() + 99) / 100;
    std::partial_sort(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(k), times.end(), slowest_first);
    double sum = -0.0;
    for (std::size_t i = 0; i < k; ++i) sum += times[i];
    // Milliseconds to frames per second: slowest times of 20, 25 and 30 give 3 * 1000 / 75 = 40.
    return static_cast<double>(k) * 1000.0 / sum;
}

// IEEE 754 totalOrder as a signed integer key.
std::int64_t total_order_key(double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    // Negative doubles grow in magnitude as their bits grow, so the lower 63 bits are flipped to
    // reverse them. -0.0 becomes -1, just below +0.0 at 0.
    return bits < 0 ? bits ^ INT64_MAX : bits;
}

}  // namespace

void serialize_frame_stats(const FrameStats& s, json::Writer& w) {
    w.begin_object();
    w.field("current", s.current);
    w.field("average", s.average);
    w.field("low", s.low);
    w.field("reason", s.reason);
    w.end_object();
}

void publish_frame_stats(State& state, std::optional<double> current, std::optional<double> average,
                         std::optional<double> low, std::string_view reason) {
    auto fps = state.fps.lock();
    *fps = FrameStats{current, average, low, reason};
}

void collect_frame_times(const FrameRing& ring, std::vector<double>& out) {
    out.clear();
    for (const FrameSample& s : ring) out.push_back(s.frame_ms);
}

bool slowest_first(double a, double b) { return total_order_key(b) < total_order_key(a); }

FrameStats frame_stats_at(SwapchainMap& swapchains, SteadyClock::time_point now, std::vector<double>& scratch) {
    const FrameRing* chosen = nullptr;
    std::size_t best = 0;
    for (auto& [key, ring] : swapchains) {
        drop_older_than_held_window(ring, now);
        const std::size_t n = newest_second_count(ring, now);
        // Starting from 0, the strict comparison passes over rings without a recent sample; of
        // equal counts the first in walk order wins.
        if (n > best) {
            best = n;
            chosen = &ring;
        }
    }
    if (!chosen) return FrameStats{std::nullopt, std::nullopt, std::nullopt, reason::kNoRecentFrames};

    double newest_sum = -0.0;
    for (auto it = chosen->rbegin(); it != chosen->rbegin() + static_cast<std::ptrdiff_t>(best); ++it) {
        newest_sum += it->frame_ms;
    }
    double all_sum = -0.0;
    for (const FrameSample& s : *chosen) all_sum += s.frame_ms;

    const std::size_t len = chosen->size();
    std::optional<double> low;
    if (len >= kSamplesForLow) {
        collect_frame_times(*chosen, scratch);
        low = low_rate(scratch);
    }
    // Neither sum is zero here: `best` is at least 1 and stored frame times are above 0.
    return FrameStats{static_cast<double>(best) * 1000.0 / newest_sum, static_cast<double>(len) * 1000.0 / all_sum,
                      low, reason::kPresenting};
}

void compute_frame_stats(FrameLog& log, State& state, Clock& clock, std::vector<double>& scratch) {
    std::lock_guard lock(log.lock);
    const FrameStats s = frame_stats_at(log.swapchains, clock.now(), scratch);
    publish_frame_stats(state, s.current, s.average, s.low, s.reason);
}

}  // namespace orvel
