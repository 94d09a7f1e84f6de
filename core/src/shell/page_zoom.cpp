/*
 * Inverts the font scaling: 192 dpi gives a zoom of 0.5.
 */
#include "shell/page_zoom.hpp"

#include <cmath>

namespace orvel::shell {

double zoom_against_font_dpi(double dpi) { return std::isfinite(dpi) && dpi > 0 ? kPageFontDpi / dpi : 1.0; }

}  // namespace orvel::shell
