// orvel-frametool: the frame-timing console tool that Orvel carries and runs against the
// foreground process. It writes a CSV header and then one row per frame that a window of the
// process presents (or, for a window that does not present, per update that it draws), until the
// process exits, its session's stop command arrives or its standard output breaks. An X server
// that refuses it is reported as "access denied" on standard error; one that has no room for
// another client is not.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "args.hpp"
#include "frame_watch.hpp"
#include "session.hpp"
#include "util/linux/fd_io.hpp"

namespace orvel::frametool {

namespace {

// Rows go out at most this often, each batch in one write. Batches come twice as often while
// damage rows go out or wait, and while frames come by the thousand: a held damage update waits
// for its hold (kDamageHoldUs), then for its batch and at most kDueSlackUs more, and the first
// of a thousand frames waits for the rest to be read and written. Under 100 ms in all.
constexpr std::uint64_t kBatchIntervalUs = 50'000;
constexpr std::uint64_t kBusyBatchIntervalUs = 25'000;
constexpr std::size_t kBusyBatchBytes = 4096;  // about 60 rows
// While a window draws, its damage reports come every few milliseconds: the rows that are due
// go out at the next one's wake-up rather than at one of their own, if it comes this soon.
constexpr std::uint64_t kDueSlackUs = 10'000;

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

// xcb tells no more than that the connection failed, and writes the server's reason to standard
// error on its way. That text is caught here (and passed on), as it alone tells a server that
// has no room for another client from one that refuses us.
struct Display {
    xcb_connection_t* connection;
    std::string reason;
};

Display connect_display() {
    int reason_pipe[2];
    if (::pipe2(reason_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return {xcb_connect(nullptr, nullptr), {}};
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const bool caught = saved >= 0 && ::dup2(reason_pipe[1], STDERR_FILENO) >= 0;
    Display d{xcb_connect(nullptr, nullptr), {}};
    if (caught) ::dup2(saved, STDERR_FILENO);
    if (saved >= 0) ::close(saved);
    ::close(reason_pipe[1]);
    char buf[512];
    ssize_t n;
    while ((n = ::read(reason_pipe[0], buf, sizeof buf)) > 0) d.reason.append(buf, static_cast<std::size_t>(n));
    ::close(reason_pipe[0]);
    if (!d.reason.empty()) write_all(STDERR_FILENO, d.reason.data(), d.reason.size());
    return d;
}

bool server_is_full(std::string_view reason) {
    std::string lower(reason);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return lower.find("maximum number of clients") != std::string::npos;
}

int open_pidfd(std::uint32_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)); }

int remaining_ms(std::uint64_t due_us, std::uint64_t now_us) {
    return due_us <= now_us ? 0 : static_cast<int>(std::min<std::uint64_t>((due_us - now_us + 999) / 1000, 60'000));
}

// The shorter of two poll() timeouts, of which -1 is none.
int sooner(int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

// Rows wait for their batch: the frame-rate thread computes its figures about once a second, and
// a wake-up of the reader per batch rather than per frame keeps its cost small.
class Batches {
public:
    explicit Batches(FrameWatch& watch) : watch_(watch) { rows_.reserve(4096); }
    std::string& rows() { return rows_; }

    // How long the loop may sleep: until the rows or the next held update are due, else forever.
    int wait_ms(std::uint64_t now_us) const {
        std::optional<std::uint64_t> due;
        if (!rows_.empty()) due = next_write_us_;
        if (const auto held = watch_.next_due_us()) {
            const std::uint64_t held_due = std::max(*held, next_write_us_) + kDueSlackUs;
            due = due ? std::min(*due, held_due) : held_due;
        }
        return due ? remaining_ms(*due, now_us) : -1;
    }

    std::uint64_t next_write_us() const { return next_write_us_; }

    // Writes what is due (everything with `all`); false once standard output is gone.
    bool write_due(std::uint64_t now_us, bool all = false) {
        if (!all && now_us < next_write_us_) return true;
        const bool damage = watch_.take_damage_rows(now_us, rows_, all) || watch_.holds_damage();
        if (rows_.empty()) return true;
        const bool ok = write_out(rows_);
        const bool busy = damage || rows_.size() > kBusyBatchBytes;
        rows_.clear();
        next_write_us_ = now_us + (busy ? kBusyBatchIntervalUs : kBatchIntervalUs);
        return ok;
    }

private:
    FrameWatch& watch_;
    std::string rows_;
    std::uint64_t next_write_us_ = 0;
};

int capture(const CaptureArgs& args) {
    const int pidfd = open_pidfd(args.process_id);
    if (pidfd < 0) return fail("process " + std::to_string(args.process_id) + " is not running");
    SessionListener listener(args.session);
    if (listener.fd() < 0) return fail(listener.error());
    const Display display = connect_display();
    xcb_connection_t* c = display.connection;
    if (xcb_connection_has_error(c)) {
        std::fputc('\n', stderr);  // the server's reason comes without a line feed
        // No room is no refusal: a later capture may find room.
        if (server_is_full(display.reason)) return fail("the X server has no room for another client");
        return fail(server_answers() ? "access denied: the X server refused the connection" : "cannot open the display");
    }
    FrameWatch watch(c, args.process_id, monotonic_us());
    switch (watch.start()) {
        case WatchError::None: break;
        case WatchError::NoExtension: return fail("the X server has neither the Present nor the Damage extension");
        case WatchError::AccessDenied: return fail("access denied: the X server refused to report frames");
        case WatchError::Connection: return fail("the X connection broke");
    }
    // Only now: a reader that has the header knows that every later frame gets its row.
    if (!write_out(std::string(kCsvHeader))) return 0;

    Batches batches(watch);
    bool first = true;
    // While a batch gathers Present completions only, they wait in the socket for its end, and
    // the X connection is left out; a damage report is answered at once instead, before the
    // window draws again, and so that each update is timed when it arrives.
    bool gathering = false;
    std::array<pollfd, 4 + SessionListener::kMaxWaiting> fds{};
    for (;;) {
        const std::uint64_t now = monotonic_us();
        gathering = gathering && now < batches.next_write_us();
        int wait = first ? 0 : gathering ? remaining_ms(batches.next_write_us(), now) : batches.wait_ms(now);
        if (const auto expiry = listener.next_expiry_us()) wait = sooner(wait, remaining_ms(*expiry, now));
        fds[0] = {pidfd, POLLIN, 0};
        fds[1] = {listener.fd(), POLLIN, 0};
        fds[2] = {STDOUT_FILENO, 0, 0};
        fds[3] = {gathering ? -1 : xcb_get_file_descriptor(c), POLLIN, 0};
        const std::size_t waiting = listener.waiting(&fds[4]);
        if (::poll(fds.data(), 4 + waiting, wait) < 0 && errno != EINTR) return fail("poll failed");
        if (fds[2].revents & (POLLERR | POLLHUP)) return 0;  // nobody reads us any more
        // A stop request is read without waiting: a connection that says nothing holds up no row.
        const bool asked = (fds[1].revents & POLLIN) ||
                           std::any_of(&fds[4], &fds[4 + waiting], [](const pollfd& p) { return p.revents != 0; }) ||
                           (waiting && *listener.next_expiry_us() <= monotonic_us());
        // The process has exited, or we are asked to stop: what is gathered still goes out.
        if (fds[0].revents || (asked && listener.stop_requested(monotonic_us()))) {
            batches.write_due(monotonic_us(), true);
            return 0;
        }
        if (gathering) continue;
        // Events that xcb took in while it waited for a reply wait in its queue, not on the
        // socket: the first pass takes those. Without news the pass does what is due.
        const bool x_ready = first || (fds[3].revents & (POLLIN | POLLERR | POLLHUP));
        first = false;
        const WatchError error = watch.drain(batches.rows(), x_ready);
        const bool had_rows = !batches.rows().empty();
        if (!batches.write_due(monotonic_us(), error != WatchError::None)) return 0;
        if (error == WatchError::AccessDenied) return fail("access denied: the X server refused to report frames");
        if (error != WatchError::None) return fail("the X connection broke");
        gathering = had_rows && batches.rows().empty() && !watch.answered_damage();
    }
}

int stop(const StopArgs& args) {
    switch (stop_session(args.session)) {
        case StopResult::Stopped: return 0;
        case StopResult::NoSession: return fail("no capture runs in session " + args.session);
        case StopResult::Refused: return fail("the capture of session " + args.session + " refused the stop");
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
