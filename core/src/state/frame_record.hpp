// The frame-rate thread's record, which State holds and the sample carries.
#pragma once

#include <optional>
#include <string_view>

namespace orvel {

// Frame-rate snapshot. `reason` is always one of the fixed status texts (or empty).
struct FrameStats {
    std::optional<double> current;
    std::optional<double> average;
    std::optional<double> low;
    std::string_view reason;
};

}  // namespace orvel
