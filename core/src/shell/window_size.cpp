/*
 * Limits each side on its own: 5000 by 0 in a 1920 by 1080 area becomes 1920 by 1.
 */
#include "shell/window_size.hpp"

#include <algorithm>

namespace orvel::shell {

LogicalSize fit_to_work_area(LogicalSize requested, LogicalSize work_area) {
    const auto fit = [](double wanted, double room) {
        // The max also keeps the upper bound above 1, as std::clamp requires.
        return std::clamp(wanted, 1.0, std::max(room, kSmallestSizeLimit));
    };
    return {fit(requested.width, work_area.width), fit(requested.height, work_area.height)};
}

}  // namespace orvel::shell
