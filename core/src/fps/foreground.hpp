// The foreground window's process as the desktop reports it.
#pragma once

#include <cstdint>

namespace orvel {

class Foreground {
public:
    virtual ~Foreground() = default;
    // The process id of the foreground (active) window; 0 without one.
    virtual std::uint32_t window_process() = 0;
};

}  // namespace orvel
