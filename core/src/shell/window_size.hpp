// How large the page may make its window.
#pragma once

namespace orvel::shell {

struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// The limit on each side when the work area is smaller or unknown (reported as 0), so the page
// can still show something.
inline constexpr double kSmallestSizeLimit = 64;

// The requested size kept within the monitor's work area (logical pixels): a window far beyond
// the screen shows nothing more and costs the web view paint buffers of that size.
LogicalSize fit_to_work_area(LogicalSize requested, LogicalSize work_area);

}  // namespace orvel::shell
