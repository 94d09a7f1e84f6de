// The rendezvous of one capture session: a Unix socket named after the session, in a folder that
// only this user can reach ($XDG_RUNTIME_DIR/orvel-frametool, else "sessions" beside this
// program, each of mode 0700). The capture listens on it; the stop command connects, asks it to
// end and waits until it has.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace orvel::frametool {

// How long the stop command waits for the capture to end (less than the frame-rate thread's own
// limit for the stop command, so that a normal stop is never cut short).
inline constexpr auto kStopWait = std::chrono::milliseconds(1500);

// The listening socket of one session; its name goes when it does.
class SessionListener {
public:
    // Binds the session's socket, taking over one that no process listens on any more.
    explicit SessionListener(std::string_view session);
    ~SessionListener();
    SessionListener(const SessionListener&) = delete;
    SessionListener& operator=(const SessionListener&) = delete;

    // -1 when it could not be made; `error()` then says why.
    int fd() const { return fd_; }
    const std::string& error() const { return error_; }

    // Accepts one connection. True when it is a stop request from a process of this user, which
    // is then told so; the connection stays open until this process ends.
    bool accept_stop_request();

private:
    int folder_ = -1;
    int fd_ = -1;
    std::string name_;
    std::string error_;
};

enum class StopResult { Stopped, NoSession, Refused, TimedOut };

StopResult stop_session(std::string_view session);

}  // namespace orvel::frametool
