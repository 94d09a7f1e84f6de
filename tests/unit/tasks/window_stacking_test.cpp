// The order of the listed windows, and when a window that takes no input counts as brought to
// the front.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tasks/window_stacking.hpp"

namespace orvel::tasks {
namespace {

constexpr WindowHandle kTarget = 7;

// A stacking list is simply reversed, and neither the client order nor the active window changes
// it: {1, 2, 3} gives {3, 2, 1} although 1 is active. Without it the clients are reversed and the
// active one is moved to the front, so {1, 2, 3, 4} with 2 active gives {2, 4, 3, 1}. An active
// window that is not a client is ignored rather than added.
TEST(WindowStacking, TopmostFirstFromTheStackingListElseTheActiveThenTheNewest) {
    struct Case {
        const char* what;
        std::vector<WindowHandle> stacking, clients;  // bottom to top; oldest first
        std::optional<WindowHandle> active;
        std::vector<WindowHandle> topmost_first;
    };
    const Case cases[] = {
        {"the stacking list decides", {1, 2, 3}, {3, 1, 2}, 1, {3, 2, 1}},
        {"a stacking list without a client list", {1, 2}, {}, std::nullopt, {2, 1}},
        {"only a client list: the active window, then the newest", {}, {1, 2, 3, 4}, 2, {2, 4, 3, 1}},
        {"the oldest active", {}, {1, 2, 3}, 1, {1, 3, 2}},
        {"the newest active", {}, {1, 2, 3}, 3, {3, 2, 1}},
        {"no active window", {}, {1, 2, 3}, std::nullopt, {3, 2, 1}},
        {"the active window is none of the clients", {}, {1, 2, 3}, 0, {3, 2, 1}},
        {"a single client", {}, {5}, 5, {5}},
        {"no windows at all", {}, {}, 4, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(topmost_first(c.stacking, c.clients, c.active), c.topmost_first) << c.what;
}

// A window that can cover the target: shown, normal, in the default layer and belonging to no
// other window. The cases below change one of these at a time.
StackedWindow normal(WindowHandle id) { return {.window = id, .shown = true, .normal = true}; }

// The target counts as on top when it is shown itself and nothing that can cover it lies above it
// in the same layer. Hidden windows, docks, other layers and its own dialogs do not count.
TEST(WindowStacking, OnTopOfTheShownNormalWindowsOfItsLayer) {
    StackedWindow target = normal(kTarget);
    StackedWindow above_layer = normal(20);
    above_layer.layer = 1;  // kept above, as Orvel's own window is
    StackedWindow hidden = normal(21);
    hidden.shown = false;  // minimised or on another desktop
    // Shown but not normal, so it may lie above the target without counting.
    StackedWindow dock{.window = 22, .shown = true, .normal = false};
    StackedWindow dialog = normal(23);
    // A dialog of the target belongs to it and may lie above it. The next one belongs to window 3,
    // so it covers the target like any other window.
    dialog.transient_for = kTarget;
    StackedWindow others_dialog = normal(24);
    others_dialog.transient_for = 3;
    StackedWindow minimised_target = target;
    minimised_target.shown = false;
    StackedWindow kept_above_target = target;
    // Moves the target itself up a layer. An ordinary window listed above it no longer counts, but
    // another window of layer 1 does.
    kept_above_target.layer = 1;

    struct Case {
        const char* what;
        std::vector<StackedWindow> bottom_to_top;
        bool on_top;
    };
    // The last entry of each list is the topmost. A target that is missing from the list is not on
    // top, and neither is one that comes last but is still minimised.
    const Case cases[] = {
        {"last of all", {normal(1), normal(2), target}, true},
        {"under another window", {normal(1), target, normal(2)}, false},
        {"the only window", {target}, true},
        {"last, but still minimised", {normal(1), minimised_target}, false},
        {"not stacked at all", {normal(1), normal(2)}, false},
        {"nothing stacked", {}, false},
        {"under a window kept above", {normal(1), target, above_layer}, true},
        {"under a hidden window and a dock", {target, hidden, dock}, true},
        {"under its own dialog", {normal(1), target, dialog}, true},
        {"under another window's dialog", {target, others_dialog}, false},
        {"kept above, under an ordinary window", {normal(1), kept_above_target, normal(2)}, true},
        {"kept above, under another kept above", {kept_above_target, above_layer}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(on_top_of_its_layer(c.bottom_to_top, kTarget), c.on_top) << c.what;
}

}  // namespace
}  // namespace orvel::tasks
