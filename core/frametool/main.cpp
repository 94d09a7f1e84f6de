// orvel-frametool: the frame-timing console tool that Orvel carries and runs against the
// foreground process. It writes a CSV header and then one row per frame that a window of the
// process presents, until the process exits, its session's stop command arrives or its standard
// output breaks. An X server that refuses it is reported as "access denied" on standard error.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "args.hpp"
#include "present_watch.hpp"
#include "session.hpp"
#include "util/linux/fd_io.hpp"

namespace orvel::frametool {

namespace {

// Rows go out at most this often, each batch in one write: the frame-rate thread computes its
// figures about once a second, and a wake-up per batch rather than per frame (here and in the
// reader) keeps the tool's cost small beside the application's.
constexpr auto kBatchInterval = std::chrono::milliseconds(50);

int remaining_ms(std::chrono::steady_clock::time_point due) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::uint64_t monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1'000'000 + std::uint64_t(ts.tv_nsec) / 1000;
}

// False once standard output is gone (a broken pipe ends the tool).
bool write_out(const std::string& text) { return write_all(STDOUT_FILENO, text.data(), text.size()); }

int fail(const std::string& message) {
    std::fprintf(stderr, "orvel-frametool: %s\n", message.c_str());
    return 1;
}

bool connect_unix(const std::string& path, bool abstract) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof addr.sun_path) {
        ::close(fd);
        return false;
    }
    std::memcpy(addr.sun_path + offset, path.data(), path.size());
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    ::close(fd);
    return ok;
}

// Whether a failed connection met a local X server that answers, so that it refused us.
bool server_answers() {
    char* host = nullptr;
    int display = 0, screen = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screen)) return false;
    const bool local = !host || !*host || std::strcmp(host, "unix") == 0;
    std::free(host);
    if (!local) return false;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
    return connect_unix(path, true) || connect_unix(path, false);
}

int open_pidfd(std::uint32_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)); }

int capture(const CaptureArgs& args) {
    const int pidfd = open_pidfd(args.process_id);
    if (pidfd < 0) return fail("process " + std::to_string(args.process_id) + " is not running");
    const int listener = listen_session(args.session);
    if (listener < 0) return fail("session " + args.session + " is already in use");
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fputc('\n', stderr);  // xcb may have written the server's reason without a line feed
        return fail(server_answers() ? "access denied: the X server refused the connection" : "cannot open the display");
    }
    PresentWatch watch(c, args.process_id, monotonic_us());
    switch (watch.start()) {
        case WatchError::None: break;
        case WatchError::NoPresent: return fail("the X server has no Present extension");
        case WatchError::AccessDenied: return fail("access denied: the X server refused to report frames");
        case WatchError::Connection: return fail("the X connection broke");
    }
    // Only now: a reader that has the header knows that every later frame gets its row.
    if (!write_out(std::string(kCsvHeader))) return 0;

    std::chrono::steady_clock::time_point batch_due;
    std::string rows;
    rows.reserve(4096);
    int x_wait = -1;  // how long the X connection may wait now: forever, or until a batch is due
    for (;;) {
        // While a batch gathers, the X connection is left out, but the ends are still watched.
        pollfd fds[] = {{pidfd, POLLIN, 0},
                        {listener, POLLIN, 0},
                        {STDOUT_FILENO, 0, 0},
                        {xcb_get_file_descriptor(c), POLLIN, 0}};
        const bool gathering = x_wait > 0;
        if (::poll(fds, gathering ? 3 : 4, gathering ? x_wait : -1) < 0 && errno != EINTR) {
            return fail("poll failed");
        }
        if (fds[0].revents) return 0;                        // the process has exited
        if (fds[2].revents & (POLLERR | POLLHUP)) return 0;  // nobody reads us any more
        if ((fds[1].revents & POLLIN) && accept_stop_request(listener)) return 0;
        if (gathering) {
            x_wait = remaining_ms(batch_due);
            if (x_wait > 0) continue;
        }
        rows.clear();
        const WatchError error = watch.drain(rows);
        if (!rows.empty() && !write_out(rows)) return 0;
        if (error == WatchError::AccessDenied) return fail("access denied: the X server refused to report frames");
        if (error != WatchError::None) return fail("the X connection broke");
        if (!rows.empty()) {
            batch_due = std::chrono::steady_clock::now() + kBatchInterval;
            x_wait = remaining_ms(batch_due);
        } else {
            x_wait = -1;
        }
    }
}

int stop(const StopArgs& args) {
    switch (stop_session(args.session)) {
        case StopResult::Stopped: return 0;
        case StopResult::NoSession: return fail("no capture runs in session " + args.session);
        case StopResult::TimedOut: return fail("the capture of session " + args.session + " did not end");
    }
    return 1;
}

}  // namespace

}  // namespace orvel::frametool

int main(int argc, char** argv) {
    using namespace orvel::frametool;
    ::signal(SIGPIPE, SIG_IGN);  // a broken pipe shows as EPIPE and ends the capture
    const Args args = parse_args(argc, argv);
    if (const auto* usage = std::get_if<UsageError>(&args)) {
        std::fprintf(stderr, "orvel-frametool: %s\n%s", usage->message.c_str(), kUsage);
        return 2;
    }
    if (const auto* stop_args = std::get_if<StopArgs>(&args)) return stop(*stop_args);
    return capture(std::get<CaptureArgs>(args));
}
