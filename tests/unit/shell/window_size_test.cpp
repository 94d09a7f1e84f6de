/*
 * Tests that fit_to_work_area limits a requested window size to the work area, width and height
 * each on its own.
 */
#include <gtest/gtest.h>

#include "shell/window_size.hpp"

namespace orvel::shell {
namespace {

struct FitCase {
    const char* name;
    LogicalSize requested;
    LogicalSize work_area;
    LogicalSize expected;
};

class FitToWorkArea : public testing::TestWithParam<FitCase> {};

TEST_P(FitToWorkArea, KeepsTheWindowOnScreen) {
    EXPECT_EQ(fit_to_work_area(GetParam().requested, GetParam().work_area), GetParam().expected);
}

// A request of 424 by 5000 in an area of 1280 by 720 keeps its width and gets height 720. With an
// area of 0 by 0 both sides stop at kSmallestSizeLimit instead of reaching zero.
INSTANTIATE_TEST_SUITE_P(Table, FitToWorkArea, testing::Values(
    FitCase{"fits", {424, 134}, {1920, 1040}, {424, 134}},
    FitCase{"exactly_the_area", {1920, 1040}, {1920, 1040}, {1920, 1040}},
    FitCase{"largest_request", {32767, 32767}, {1920, 1040}, {1920, 1040}},
    FitCase{"one_side_too_large", {424, 5000}, {1280, 720}, {424, 720}},
    FitCase{"area_smaller_than_the_window", {424, 572}, {400, 300}, {400, 300}},
    FitCase{"no_work_area_known", {424, 572}, {0, 0}, {kSmallestSizeLimit, kSmallestSizeLimit}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvel::shell
