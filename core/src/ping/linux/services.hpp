// The latency probe on Linux: its thread body over the ICMP socket service.
#pragma once

#include <memory>

#include "state/state.hpp"

namespace orvel {

// Body of the "orvel-ping" thread; returns once State::quit is seen.
void ping_thread_entry(std::shared_ptr<State> state);

}  // namespace orvel
