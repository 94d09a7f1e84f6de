/*
 * Starts child processes and gives their output as streams that can be cut off. The spawner
 * creates the pipes and a cancel event, and hands the read ends and the event to the child object,
 * which passes them on to the streams taken from it. Each stream polls its pipe and the event
 * together, so cancel_output wakes a reader that is blocked on a silent pipe. The process id stays
 * valid for signals only until wait_for has reaped the child, which `reaped_` records.
 */
#include "fps/linux/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <thread>
#include <utility>

#include "util/linux/spawn_options.hpp"

extern char** environ;

namespace orvel {

namespace {

// Sole owner of a descriptor, with -1 for none. A move leaves -1 behind, so each descriptor is
// closed once.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// What a cancelled stream still passes on: about what a pipe holds, so that a writer that goes
// on writing cannot hold its reader.
constexpr std::size_t kAfterCancelBytes = 64 * 1024;

// The read end of a pipe that also ends when its child's cancel event fires: first with what the
// pipe holds by then, so that nothing the child wrote before its end is lost.
class PipeStream final : public ByteStream {
public:
    PipeStream(Fd fd, std::shared_ptr<Fd> cancel) : fd_(std::move(fd)), cancel_(std::move(cancel)) {}

    std::ptrdiff_t read(char* buf, std::size_t size) override {
        for (;;) {
            pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {cancel_->get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            const bool cancelled = fds[1].revents != 0;
            // Once cancelled, the stream ends when the pipe has nothing to read or the allowance
            // is used up. The event is not read here, so it stays signalled for later calls.
            if (cancelled && (!(fds[0].revents & POLLIN) || after_cancel_ >= kAfterCancelBytes)) return 0;
            // After 60,000 bytes passed on since the cancel, a request for 8,192 is cut to the
            // remaining 5,536.
            const std::size_t want = cancelled ? std::min(size, kAfterCancelBytes - after_cancel_) : size;
            const ssize_t n = ::read(fd_.get(), buf, want);
            if (n < 0 && errno == EINTR) continue;
            if (cancelled && n > 0) after_cancel_ += static_cast<std::size_t>(n);
            return n;
        }
    }

private:
    Fd fd_;
    // Shared with the child object, so the event stays open for a stream that outlives it.
    std::shared_ptr<Fd> cancel_;
    std::size_t after_cancel_ = 0;
};

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    // A failed call gives -1, which leaves the descriptor empty and makes wait_for sleep in short
    // steps instead.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Destroying this object neither ends nor reaps the process; that takes terminate and wait_for
// beforehand.
class PosixChild final : public ChildProcess {
public:
    PosixChild(pid_t pid, Fd out, Fd err, std::shared_ptr<Fd> cancel)
        : pid_(pid), pidfd_(open_pidfd(pid)), out_(std::move(out)), err_(std::move(err)), cancel_(std::move(cancel)) {}

    std::unique_ptr<ByteStream> take_stdout() override { return take(out_); }
    std::unique_ptr<ByteStream> take_stderr() override { return take(err_); }

    ChildState poll() override {
        if (reaped_) return ChildState::Ended;
        siginfo_t info{};
        // WNOWAIT leaves an ended child unreaped, so its id cannot be reused yet. With WNOHANG a
        // running child also returns 0, and the zeroed si_pid tells the two apart.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return ChildState::Unknown;
        return info.si_pid == 0 ? ChildState::Running : ChildState::Ended;
    }

    void terminate() override {
        // After reaping, the id may belong to an unrelated process, so no signal may be sent to
        // it.
        if (reaped_) return;
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);  // in case it has left its group
    }

    bool wait_for(std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Tries to reap before looking at the time, so a limit of zero still collects a child that
        // has already ended.
        while (!reaped_ && !try_reap()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            if (pidfd_.get() >= 0) {
                // The descriptor becomes readable when the process ends, which wakes the wait
                // early. The result of the poll is not needed, because the loop tries to reap
                // again either way.
                pollfd p{pidfd_.get(), POLLIN, 0};
                ::poll(&p, 1, static_cast<int>(left.count()) + 1);
            } else {
                std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
            }
        }
        return true;
    }

    void cancel_output() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(cancel_->get(), &one, sizeof one);
    }

private:
    std::unique_ptr<ByteStream> take(Fd& fd) {
        // Taking a stream empties the member, so a second call returns null, as does a child
        // started without pipes.
        if (fd.get() < 0) return nullptr;
        return std::make_unique<PipeStream>(std::move(fd), cancel_);
    }

    bool try_reap() {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for; counting it as reaped keeps
        // wait_for from running to its limit.
        if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
        return reaped_;
    }

    pid_t pid_;
    Fd pidfd_;
    Fd out_, err_;
    std::shared_ptr<Fd> cancel_;
    bool reaped_ = false;
};

struct Pipe {
    Fd read, write;
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read = Fd(fds[0]);
        write = Fd(fds[1]);
        return true;
    }
};

}  // namespace

std::unique_ptr<ChildProcess> PosixSpawner::spawn(const Command& command) {
    // The write ends are closed here when the function returns. An open copy in this process would
    // keep the streams from reaching their end after the child has gone.
    Pipe out, err;
    if (command.pipe_output && (!out.open() || !err.open())) return nullptr;
    auto cancel = std::make_shared<Fd>(::eventfd(0, EFD_CLOEXEC));
    if (cancel->get() < 0) return nullptr;

    spawn::FileActions files;
    posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (command.pipe_output) {
        // The pipes are close-on-exec, but dup2 clears that flag on the copy, so the child keeps
        // only its standard descriptors from them.
        posix_spawn_file_actions_adddup2(&files.actions, out.write.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&files.actions, err.write.get(), STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    spawn::Attributes attributes;

    // This string must live until posix_spawn returns, since `argv` holds pointers into it and
    // into the command's arguments.
    const std::string program = command.program.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns the error number itself, so any value but 0 is a failure.
    if (::posix_spawn(&pid, program.c_str(), &files.actions, &attributes.attr, argv.data(), environ) != 0) {
        return nullptr;
    }
    return std::make_unique<PosixChild>(pid, std::move(out.read), std::move(err.read), std::move(cancel));
}

}  // namespace orvel
