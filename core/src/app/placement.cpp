/*
 * Moves a saved window corner so that the window, scaled for the monitor holding that corner, fits
 * there, with edge arithmetic that stays defined at the 32-bit limits.
 */
#include "app/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel {

namespace {

using Limits = std::numeric_limits<std::int32_t>;

std::int32_t saturating_edge(std::int32_t start, std::uint32_t length) {
    const std::int64_t edge = std::int64_t{start} + length;
    return static_cast<std::int32_t>(std::min<std::int64_t>(edge, Limits::max()));
}

std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

std::int32_t physical_extent(double logical, double scale) {
    const double v = std::ceil(logical * scale);
    // NaN would fail both comparisons below, and casting it to an integer is undefined, so it
    // leaves first.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(Limits::max())) return Limits::max();
    if (v <= static_cast<double>(Limits::min())) return Limits::min();
    return static_cast<std::int32_t>(v);
}

std::optional<Position> place_saved_position(std::span<const shell::Monitor> monitors, Position saved) {
    for (const auto& m : monitors) {
        const std::int32_t right = saturating_edge(m.left, m.width);
        const std::int32_t bottom = saturating_edge(m.top, m.height);
        if (saved.x < m.left || saved.x >= right || saved.y < m.top || saved.y >= bottom) continue;
        const std::int32_t w = physical_extent(kWindowWidth, m.scale);
        const std::int32_t h = physical_extent(kWindowHeight, m.scale);
        // With left 0, right 1920 and scale 1.5, w is 636, so a saved x of 1800 becomes 1284. On a
        // monitor only 500 wide the inner max gives 0 instead of -136.
        return Position{std::min(saved.x, std::max(wrapping_sub(right, w), m.left)),
                        std::min(saved.y, std::max(wrapping_sub(bottom, h), m.top))};
    }
    return std::nullopt;
}

}  // namespace orvel
