#include "session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

namespace orvel::frametool {

namespace {

constexpr char kStopByte = 'S';
constexpr char kAcceptedByte = 'A';

// The folders that may hold the session sockets, in order of preference.
std::vector<std::filesystem::path> candidate_folders() {
    std::vector<std::filesystem::path> out;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        out.push_back(std::filesystem::path(runtime) / "orvel-frametool");
    }
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) out.push_back(self.parent_path() / "sessions");
    return out;
}

// The folder, made if missing, as a descriptor: only when it is a real folder (no link) of this
// user that nobody else may enter.
int open_private_folder(const std::filesystem::path& folder, bool create) {
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int first_private_folder(bool create) {
    for (const auto& folder : candidate_folders()) {
        if (const int fd = open_private_folder(folder, create); fd >= 0) return fd;
    }
    return -1;
}

// The socket's address through the folder's descriptor, so that the checked folder is the one
// used, however long its path.
std::optional<socklen_t> session_address(int folder, std::string_view session, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + std::string(session);
    if (path.size() >= sizeof addr.sun_path) return std::nullopt;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
}

// Connects to the session's socket; -1 with errno set when nobody listens there.
int connect_session(int folder, std::string_view session) {
    sockaddr_un addr;
    const auto len = session_address(folder, session, addr);
    if (!len) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), *len) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

}  // namespace

SessionListener::SessionListener(std::string_view session) : name_(session) {
    folder_ = first_private_folder(true);
    if (folder_ < 0) {
        error_ = "no private folder for the session socket";
        return;
    }
    sockaddr_un addr;
    const auto len = session_address(folder_, session, addr);
    if (!len) {
        error_ = "the session socket's name is too long";
        return;
    }
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        error_ = "no socket";
        return;
    }
    bool bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), *len) == 0;
    if (!bound && errno == EADDRINUSE) {
        // Left by a capture that was ended before it could remove it, unless one still listens.
        const int other = connect_session(folder_, session);
        if (other >= 0) {
            ::close(other);
        } else if (errno == ECONNREFUSED && ::unlinkat(folder_, name_.c_str(), 0) == 0) {
            bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), *len) == 0;
        }
    }
    if (!bound || ::listen(fd_, 4) != 0) {
        error_ = "session " + name_ + " is already in use";
        ::close(fd_);
        fd_ = -1;
    }
}

SessionListener::~SessionListener() {
    for (std::size_t i = 0; i < count_; ++i) ::close(waiting_[i].fd);
    if (accepted_ >= 0) ::close(accepted_);
    if (fd_ >= 0) {
        ::unlinkat(folder_, name_.c_str(), 0);
        ::close(fd_);
    }
    if (folder_ >= 0) ::close(folder_);
}

std::size_t SessionListener::waiting(pollfd* out) const {
    for (std::size_t i = 0; i < count_; ++i) out[i] = pollfd{waiting_[i].fd, POLLIN, 0};
    return count_;
}

std::optional<std::uint64_t> SessionListener::next_expiry_us() const {
    if (count_ == 0) return std::nullopt;
    return waiting_[0].expiry_us;  // the oldest: all wait equally long
}

void SessionListener::accept_new(std::uint64_t now_us) {
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // The folder keeps other users out; root still gets in, and only this user may stop us.
        ucred peer{};
        socklen_t len = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        if (count_ == kMaxWaiting) {
            ::close(waiting_[0].fd);
            std::move(waiting_.begin() + 1, waiting_.end(), waiting_.begin());
            --count_;
        }
        waiting_[count_++] = Waiting{fd, now_us + std::chrono::microseconds(kStopWait).count()};
    }
}

// Reads what a connection said, without waiting. True for a stop request, answered; false when
// it said something else or ended, or when there is nothing to read yet (the connection is then
// kept: its fd stays >= 0).
bool SessionListener::answer(Waiting& w) {
    char byte = 0;
    const ssize_t n = ::read(w.fd, &byte, 1);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (n == 1 && byte == kStopByte && ::write(w.fd, &kAcceptedByte, 1) == 1) {
        accepted_ = w.fd;  // stays open: its end tells the stop command that this process has ended
        w.fd = -1;
        return true;
    }
    ::close(w.fd);
    w.fd = -1;
    return false;
}

bool SessionListener::stop_requested(std::uint64_t now_us) {
    accept_new(now_us);
    bool stop = false;
    for (std::size_t i = 0; i < count_ && !stop; ++i) {
        Waiting& w = waiting_[i];
        stop = answer(w);
        if (w.fd >= 0 && w.expiry_us <= now_us) {
            ::close(w.fd);
            w.fd = -1;
        }
    }
    const auto end = std::remove_if(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count_),
                                    [](const Waiting& w) { return w.fd < 0; });
    count_ = static_cast<std::size_t>(end - waiting_.begin());
    return stop;
}

StopResult stop_session(std::string_view session) {
    const int folder = first_private_folder(false);
    if (folder < 0) return StopResult::NoSession;
    const int fd = connect_session(folder, session);
    ::close(folder);
    if (fd < 0) return StopResult::NoSession;
    if (::write(fd, &kStopByte, 1) != 1) {
        ::close(fd);
        return StopResult::NoSession;
    }
    // The capture answers that it ends, then closes its end only by ending; a capture that
    // refuses closes it at once without an answer.
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    bool accepted = false;
    StopResult result = StopResult::TimedOut;
    while (wait_readable(fd, deadline)) {
        char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n == 1 && byte == kAcceptedByte && !accepted) {
            accepted = true;
            continue;
        }
        result = n <= 0 && accepted ? StopResult::Stopped : StopResult::Refused;
        break;
    }
    ::close(fd);
    return result;
}

}  // namespace orvel::frametool
