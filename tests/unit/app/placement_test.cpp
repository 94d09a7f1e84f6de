/*
 * Checks how a saved window position is fitted onto the attached monitors, and how a length times
 * a scale becomes whole pixels. Each table row gives monitors and a saved point, and
 * place_saved_position must return the fitted point, or nullopt when no monitor holds the saved
 * one. The separate physical_extent test covers the rounding and saturation behind the window
 * sizes used in the table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/placement.hpp"

namespace orvel {
namespace {

using shell::Monitor;

struct PlacementCase {
    const char* name;
    std::vector<Monitor> monitors;
    Position saved;
    std::optional<Position> expected;
};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, PlacesOnTheFirstMonitorHoldingThePoint) {
    EXPECT_EQ(place_saved_position(GetParam().monitors, GetParam().saved), GetParam().expected);
}

// The fields run x, y, width, height, scale. At scale 1.5 the 424 by 572 window takes 636 by 858
// pixels, so its corner can go no further than 1920 - 636 = 1284 and 1040 - 858 = 182.
const Monitor kHiDpi{0, 0, 1920, 1040, 1.5};
const Monitor kPlain{0, 0, 1920, 1080, 1.0};
const Monitor kRight{1920, 0, 1280, 1024, 1.0};
constexpr auto kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
constexpr auto kMin = std::numeric_limits<std::int32_t>::min();

// The left and top edges belong to a monitor and the right and bottom ones do not: x 1919 is on
// kPlain, x 1920 is not. The corner is pulled back until the window fits, then raised to the
// monitor's origin, so in small_work_area 400 - 424 = -24 ends as 100. In the wrapping row the
// limit kMin + 100 - kMax wraps round to 101, which is above the saved x and so leaves it
// unchanged.
INSTANTIATE_TEST_SUITE_P(Table, Placement, testing::Values(
    PlacementCase{"example_pulled_in", {kHiDpi}, {1800, 900}, Position{1284, 182}},
    PlacementCase{"example_kept", {kHiDpi}, {100, 50}, Position{100, 50}},
    PlacementCase{"example_off_screen", {kHiDpi}, {-500, 10}, std::nullopt},
    PlacementCase{"no_monitors", {}, {100, 50}, std::nullopt},
    PlacementCase{"fits_exactly", {kPlain}, {1920 - 424, 1080 - 572}, Position{1496, 508}},
    PlacementCase{"last_pixel", {kPlain}, {1919, 1079}, Position{1496, 508}},
    PlacementCase{"on_right_edge", {kPlain}, {1920, 10}, std::nullopt},
    PlacementCase{"on_bottom_edge", {kPlain}, {10, 1080}, std::nullopt},
    PlacementCase{"on_left_top_corner", {kPlain}, {0, 0}, Position{0, 0}},
    PlacementCase{"right_edge_held_by_next", {kPlain, kRight}, {1920, 10}, Position{1920, 10}},
    PlacementCase{"second_monitor", {kPlain, kRight}, {3000, 900}, Position{3200 - 424, 1024 - 572}},
    PlacementCase{"first_listed_decides", {Monitor{0, 0, 1000, 1000, 1.0}, Monitor{0, 0, 1000, 1000, 2.0}},
                  {900, 900}, Position{576, 428}},
    PlacementCase{"small_work_area", {Monitor{100, 200, 300, 400, 1.0}}, {350, 550}, Position{100, 200}},
    PlacementCase{"negative_origin", {Monitor{-1280, -200, 1280, 1024, 1.0}}, {-10, -10}, Position{-424, -10}},
    PlacementCase{"scale_only_sizes", {Monitor{0, 0, 2000, 2000, 2.0}}, {1500, 100}, Position{2000 - 848, 100}},
    PlacementCase{"fractional_scale_rounds_up", {Monitor{0, 0, 1000, 1000, 1.25}}, {999, 999}, Position{470, 285}},
    PlacementCase{"nan_scale_no_size", {Monitor{0, 0, 1000, 1000, kNaN}}, {900, 900}, Position{900, 900}},
    PlacementCase{"zero_size_area", {Monitor{0, 0, 0, 0, 1.0}}, {0, 0}, std::nullopt},
    PlacementCase{"saturating_edges", {Monitor{kMax - 10, kMax - 10, 100, 100, 1.0}}, {kMax - 1, kMax - 1},
                  Position{kMax - 10, kMax - 10}},
    PlacementCase{"huge_scale_wrapping_subtraction", {Monitor{kMin, 0, 100, 1000, 1e12}}, {kMin + 50, 0},
                  Position{kMin + 50, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PhysicalExtent, RoundsUpAndSaturates) {
    EXPECT_EQ(physical_extent(424.0, 1.5), 636);
    EXPECT_EQ(physical_extent(572.0, 1.5), 858);
    EXPECT_EQ(physical_extent(424.0, 1.0001), 425);
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so these inputs
    // need results of their own: 0 for NaN, the nearest limit for the rest.
    EXPECT_EQ(physical_extent(424.0, kNaN), 0);
    EXPECT_EQ(physical_extent(424.0, 1e300), kMax);
    EXPECT_EQ(physical_extent(424.0, -1e300), kMin);
    EXPECT_EQ(physical_extent(424.0, std::numeric_limits<double>::infinity()), kMax);
    EXPECT_EQ(physical_extent(424.0, 0.0), 0);
}

}  // namespace
}  // namespace orvel
