// The page's zoom against the font resolution.
#pragma once

namespace orvel::shell {

// The font resolution (dots per inch) the page is laid out for: one CSS pixel to one logical
// pixel of the window.
inline constexpr double kPageFontDpi = 96;

// The zoom level that keeps the page at its own size at font resolution `dpi`. The web view
// zooms the page by the font resolution over 96 while the window keeps its size in logical
// pixels, which would cut the panel off at a raised resolution and leave it short at a lowered
// one. An unknown resolution (GDK's -1, 0, not finite) is not countered.
double zoom_against_font_dpi(double dpi);

}  // namespace orvel::shell
