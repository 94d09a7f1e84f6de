#include "shell/reload_delay.hpp"

#include <algorithm>

namespace orvel::shell {

std::chrono::milliseconds ReloadDelay::after_end(Clock::time_point now) {
    // The quiet spell counts from the reload, not from the end that asked for it.
    const bool repeated = last_end_ && now - *last_end_ < last_delay_ + kQuiet;
    last_delay_ = repeated ? std::min(last_delay_ * 2, std::chrono::milliseconds(kLongest)) : kFirst;
    last_end_ = now;
    return last_delay_;
}

}  // namespace orvel::shell
