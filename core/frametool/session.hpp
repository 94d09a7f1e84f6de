// The rendezvous of one capture session: an abstract Unix socket named after the session. The
// capture listens on it; the stop command connects, asks it to end and waits until it has.
#pragma once

#include <chrono>
#include <string_view>

namespace orvel::frametool {

// How long the stop command waits for the capture to end (less than the frame-rate thread's own
// limit for the stop command, so that a normal stop is never cut short).
inline constexpr auto kStopWait = std::chrono::milliseconds(1500);

// The listening socket of `session`, or -1 when it cannot be made (another capture of that
// session holds the name).
int listen_session(std::string_view session);

// Accepts one connection on the session's socket. True when it is a stop request from a process
// of this user; the connection then stays open until this process ends.
bool accept_stop_request(int listener);

enum class StopResult { Stopped, NoSession, TimedOut };

StopResult stop_session(std::string_view session);

}  // namespace orvel::frametool
