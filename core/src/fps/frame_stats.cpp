#include "fps/frame_stats.hpp"

namespace orvel {

void serialize_frame_stats(const FrameStats& s, json::Writer& w) {
    w.begin_object();
    w.key("current"); w.value(s.current);
    w.key("average"); w.value(s.average);
    w.key("low"); w.value(s.low);
    w.key("reason"); w.value(s.reason);
    w.end_object();
}

void publish_frame_stats(State& state, std::optional<double> current, std::optional<double> average,
                         std::optional<double> low, std::string_view reason) {
    auto fps = state.fps.lock();
    *fps = FrameStats{current, average, low, reason};
}

}  // namespace orvel
