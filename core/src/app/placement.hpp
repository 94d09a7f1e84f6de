// Where the window goes for a saved position: pure arithmetic over the shell's monitor list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "state/state.hpp"
#include "shell/shell.hpp"

namespace orvel {

// The window's size in logical pixels.
inline constexpr double kWindowWidth = 424.0;
inline constexpr double kWindowHeight = 572.0;

// ceil(logical × scale) as a signed 32-bit value, saturating at its bounds; NaN gives 0.
std::int32_t physical_extent(double logical, double scale);

// The top-left corner for the saved point on the first monitor whose work area holds it, pulled
// left and up just enough for the window to fit but never past the work area's left and top
// edges; nullopt when no monitor holds the point.
std::optional<Position> place_saved_position(std::span<const shell::Monitor> monitors, Position saved);

}  // namespace orvel
