#include "ping/ping.hpp"

// Placeholder body until the probe lands.
namespace orvel {
void ping_thread_entry(std::shared_ptr<State>) {}
}  // namespace orvel
