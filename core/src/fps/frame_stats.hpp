// The frame-rate snapshot: its JSON form and the one operation that replaces it.
#pragma once

#include <optional>
#include <string_view>

#include "app/state.hpp"
#include "util/json_writer.hpp"

namespace orvel {

void serialize_frame_stats(const FrameStats& stats, json::Writer& w);

// Replaces all four fields at once under the `fps` lock.
void publish_frame_stats(State& state, std::optional<double> current, std::optional<double> average,
                         std::optional<double> low, std::string_view reason);

}  // namespace orvel
