// Time as the frame-rate thread and its readers see it: the monotonic clock and plain sleeping.
#pragma once

#include <chrono>
#include <thread>

#include "fps/frame_log.hpp"

namespace orvel {

class Clock {
public:
    virtual ~Clock() = default;
    virtual SteadyClock::time_point now() = 0;
    virtual void sleep_for(std::chrono::milliseconds d) = 0;
};

class SystemClock final : public Clock {
public:
    SteadyClock::time_point now() override { return SteadyClock::now(); }
    void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace orvel
