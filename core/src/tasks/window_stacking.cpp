#include "tasks/window_stacking.hpp"

#include <algorithm>

namespace orvel::tasks {

bool on_top_of_its_layer(std::span<const StackedWindow> bottom_to_top, WindowHandle window) {
    const auto it = std::ranges::find(bottom_to_top, window, &StackedWindow::window);
    if (it == bottom_to_top.end() || !it->shown) return false;
    return std::none_of(it + 1, bottom_to_top.end(), [&target = *it](const StackedWindow& above) {
        return above.shown && above.normal && above.layer == target.layer && above.transient_for != target.window;
    });
}

}  // namespace orvel::tasks
