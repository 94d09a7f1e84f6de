/*
 * Checks that zoom_against_font_dpi returns 96 divided by the font DPI, so that 192 gives 0.5 and
 * 48 gives 2. A DPI that is zero, negative or not finite gives 1, which leaves the scale
 * unchanged.
 */
#include <gtest/gtest.h>

#include <limits>

#include "shell/page_zoom.hpp"

namespace orvel::shell {
namespace {

struct ZoomCase {
    const char* name;
    double dpi;
    double zoom;
};

class ZoomAgainstFontDpi : public testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomAgainstFontDpi, UndoesTheWebViewsZoom) {
    EXPECT_DOUBLE_EQ(zoom_against_font_dpi(GetParam().dpi), GetParam().zoom);
}

INSTANTIATE_TEST_SUITE_P(Table, ZoomAgainstFontDpi, testing::Values(
    ZoomCase{"reference", 96, 1},
    ZoomCase{"raised", 192, 0.5},
    ZoomCase{"text_scale_1_5", 144, 96.0 / 144},
    ZoomCase{"lowered", 48, 2},
    ZoomCase{"unknown", -1, 1},
    ZoomCase{"zero", 0, 1},
    ZoomCase{"not_a_number", std::numeric_limits<double>::quiet_NaN(), 1},
    ZoomCase{"infinite", std::numeric_limits<double>::infinity(), 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvel::shell
