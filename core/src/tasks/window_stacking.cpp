/*
 * Works purely on the lists it is given: one function turns them into a front-to-back order, the
 * other looks for windows that cover a given one.
 */
#include "tasks/window_stacking.hpp"

#include <algorithm>

namespace orvel::tasks {

std::vector<WindowHandle> topmost_first(std::span<const WindowHandle> stacking, std::span<const WindowHandle> clients,
                                        std::optional<WindowHandle> active) {
    if (!stacking.empty()) return {stacking.rbegin(), stacking.rend()};
    std::vector<WindowHandle> order(clients.rbegin(), clients.rend());
    if (active) {
        // Moved to the front, ahead of the newer windows; only a client of the list counts.
        const auto it = std::ranges::find(order, *active);
        // Rotates only the part up to the active window, so the others keep their order: clients
        // 4, 7, 9 with 4 active give 9, 7, 4 and then 4, 9, 7.
        if (it != order.end()) std::rotate(order.begin(), it, it + 1);
    }
    return order;
}

bool on_top_of_its_layer(std::span<const StackedWindow> bottom_to_top, WindowHandle window) {
    const auto it = std::ranges::find(bottom_to_top, window, &StackedWindow::window);
    if (it == bottom_to_top.end() || !it->shown) return false;
    return std::none_of(it + 1, bottom_to_top.end(), [&target = *it](const StackedWindow& above) {
        return above.shown && above.normal && above.layer == target.layer && above.transient_for != target.window;
    });
}

}  // namespace orvel::tasks
