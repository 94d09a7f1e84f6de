// When to load the page again after its web process ended unexpectedly.
#pragma once

#include <chrono>
#include <optional>

namespace orvel::shell {

// A web process that ends while its replacement is starting takes the launch down with it, so
// the page is loaded again only after a pause: short after a single end, doubling while ends
// follow each other closely, short again once the page has run for a quiet spell.
class ReloadDelay {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kFirst{250};
    static constexpr std::chrono::milliseconds kLongest{8000};
    static constexpr std::chrono::seconds kQuiet{30};

    // The pause before the reload for an end at `now`.
    std::chrono::milliseconds after_end(Clock::time_point now);

private:
    std::optional<Clock::time_point> last_end_;
    std::chrono::milliseconds last_delay_{0};
};

}  // namespace orvel::shell
