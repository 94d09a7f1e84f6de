// When a window that takes no input counts as brought to the front.
#include <gtest/gtest.h>

#include <vector>

#include "tasks/window_stacking.hpp"

namespace orvel::tasks {
namespace {

constexpr WindowHandle kTarget = 7;

StackedWindow normal(WindowHandle id) { return {.window = id, .shown = true, .normal = true}; }

TEST(WindowStacking, OnTopOfTheShownNormalWindowsOfItsLayer) {
    StackedWindow target = normal(kTarget);
    StackedWindow above_layer = normal(20);
    above_layer.layer = 1;  // kept above, as Orvel's own window is
    StackedWindow hidden = normal(21);
    hidden.shown = false;  // minimised or on another desktop
    StackedWindow dock{.window = 22, .shown = true, .normal = false};
    StackedWindow dialog = normal(23);
    dialog.transient_for = kTarget;
    StackedWindow others_dialog = normal(24);
    others_dialog.transient_for = 3;
    StackedWindow minimised_target = target;
    minimised_target.shown = false;
    StackedWindow kept_above_target = target;
    kept_above_target.layer = 1;

    struct Case {
        const char* what;
        std::vector<StackedWindow> bottom_to_top;
        bool on_top;
    };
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
