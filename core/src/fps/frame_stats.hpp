// The frame-rate snapshot: its status texts, its JSON form, the one operation that replaces it
// and the statistics that turn a capture's FrameLog into it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "state/state.hpp"
#include "fps/clock.hpp"
#include "fps/frame_log.hpp"
#include "util/json_writer.hpp"

namespace orvel {

namespace reason {
inline constexpr std::string_view kWaiting = "Waiting for a foreground application";
inline constexpr std::string_view kPresenting = "Foreground presentation rate";
inline constexpr std::string_view kNoRecentFrames = "No recent foreground frames";
inline constexpr std::string_view kUnavailableForApp = "Frame events unavailable for this app";
inline constexpr std::string_view kAccessDenied = "Windows denied access to frame events";
inline constexpr std::string_view kCouldNotStart = "PresentMon could not start";
inline constexpr std::string_view kToolUnavailable = "PresentMon unavailable";
}  // namespace reason

void serialize_frame_stats(const FrameStats& stats, json::Writer& w);

// Replaces all four fields at once under the `fps` lock.
void publish_frame_stats(State& state, std::optional<double> current, std::optional<double> average,
                         std::optional<double> low, std::string_view reason);

// The frame_ms of every sample of one ring, oldest first, into `out` (reused between calls).
void collect_frame_times(const FrameRing& ring, std::vector<double>& out);

// The larger frame time first, by the IEEE 754 total order.
bool slowest_first(double a, double b);

// The figures of one computation over `swapchains` at `now`; pruning samples older than 10 s
// from every ring on the way. `scratch` holds the copied frame times.
FrameStats frame_stats_at(SwapchainMap& swapchains, SteadyClock::time_point now, std::vector<double>& scratch);

// Under the log's lock: reads the clock, computes and publishes.
void compute_frame_stats(FrameLog& log, State& state, Clock& clock, std::vector<double>& scratch);

}  // namespace orvel
