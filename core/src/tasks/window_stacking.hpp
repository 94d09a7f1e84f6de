// The order of the window manager's client windows, and whether a window that takes no input
// has been brought to the front. The window manager can raise such a window but never make it
// the active one, so being on top of the stacking order is what a focus request can achieve for it.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "tasks/window_system.hpp"

namespace orvel::tasks {

// The client windows topmost first: the stacking list (bottom to top) reversed. Tiling window
// managers keep only the client list, in mapping order (oldest first); from it the order nearest
// to the stacking one is the active window first, then the newest.
std::vector<WindowHandle> topmost_first(std::span<const WindowHandle> stacking, std::span<const WindowHandle> clients,
                                        std::optional<WindowHandle> active);

struct StackedWindow {
    WindowHandle window = 0;
    bool shown = false;   // mapped on the current desktop: not minimised, not on another desktop
    bool normal = false;  // an application's own window or dialog, not a dock, panel or menu
    int layer = 0;        // -1 kept below, 0 ordinary, 1 kept above
    WindowHandle transient_for = 0;
};

// Whether `window` is in `bottom_to_top`, shown, and no shown normal window of its layer lies
// above it, its own dialogs aside (they go up with it).
bool on_top_of_its_layer(std::span<const StackedWindow> bottom_to_top, WindowHandle window);

}  // namespace orvel::tasks
