// The rendezvous of one capture session: a Unix socket named after the session, in a folder that
// only this user can reach ($XDG_RUNTIME_DIR/orvel-frametool, else "sessions" beside this
// program, each of mode 0700). The capture listens on it; the stop command connects, asks it to
// end and waits until it has.
#pragma once

#include <poll.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::frametool {

// How long the stop command waits for the capture to end (less than the frame-rate thread's own
// limit for the stop command, so that a normal stop is never cut short).
inline constexpr auto kStopWait = std::chrono::milliseconds(1500);

// The listening socket of one session; its name goes when it does. Connections are read without
// waiting: one that says nothing holds up nothing, and goes after kStopWait.
class SessionListener {
public:
    // At most this many connections wait to say something; a newer one closes the oldest.
    static constexpr std::size_t kMaxWaiting = 4;

    // Binds the session's socket, taking over one that no process listens on any more.
    explicit SessionListener(std::string_view session);
    ~SessionListener();
    SessionListener(const SessionListener&) = delete;
    SessionListener& operator=(const SessionListener&) = delete;

    // -1 when it could not be made; `error()` then says why.
    int fd() const { return fd_; }
    const std::string& error() const { return error_; }

    // Fills `out` with the connections that are still to say something, for poll(); returns
    // their number (at most kMaxWaiting).
    std::size_t waiting(pollfd* out) const;
    // When the oldest waiting connection is given up, if one waits.
    std::optional<std::uint64_t> next_expiry_us() const;

    // Takes the new connections of this user's processes (closing others'), and reads what the
    // waiting ones said, at `now_us` on the monotonic clock; a connection that said anything
    // else, ended, or waited past kStopWait is closed. True when one asked to stop, which it is
    // then told; that connection stays open until this process ends.
    bool stop_requested(std::uint64_t now_us);

private:
    struct Waiting {
        int fd = -1;
        std::uint64_t expiry_us = 0;
    };

    void accept_new(std::uint64_t now_us);
    bool answer(Waiting& w);

    int folder_ = -1;
    int fd_ = -1;
    std::string name_;
    std::string error_;
    std::array<Waiting, kMaxWaiting> waiting_{};
    std::size_t count_ = 0;  // waiting_[0, count_) in the order they came
    int accepted_ = -1;
};

enum class StopResult { Stopped, NoSession, Refused, TimedOut };

StopResult stop_session(std::string_view session);

}  // namespace orvel::frametool
