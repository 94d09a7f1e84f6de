#include "session.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace orvel::frametool {

namespace {

constexpr char kStopByte = 'S';

socklen_t session_address(std::string_view session, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string name = "orvel-frametool/" + std::string(session);
    // Abstract: a leading NUL byte, then the name (no terminator).
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

}  // namespace

int listen_session(std::string_view session) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_un addr;
    const socklen_t len = session_address(session, addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool accept_stop_request(int listener) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    // Anyone on the machine may connect to an abstract socket: only this user may stop us.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        return false;
    }
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    if (::poll(&p, 1, static_cast<int>(kStopWait.count())) != 1 || ::read(fd, &byte, 1) != 1 || byte != kStopByte) {
        ::close(fd);
        return false;
    }
    return true;  // fd stays open: its end tells the stop command that this process has ended
}

StopResult stop_session(std::string_view session) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return StopResult::NoSession;
    sockaddr_un addr;
    const socklen_t len = session_address(session, addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::write(fd, &kStopByte, 1) != 1) {
        ::close(fd);
        return StopResult::NoSession;
    }
    // The capture closes its end only by ending; wait for that.
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char byte;
        if (::read(fd, &byte, 1) <= 0) {
            ::close(fd);
            return StopResult::Stopped;
        }
    }
    ::close(fd);
    return StopResult::TimedOut;
}

}  // namespace orvel::frametool
