/*
 * Checks the Linux helpers that mark descriptors close-on-exec, return the process's own command
 * line and list its direct children. The tests act on the real test process: they open descriptors
 * or fork, then compare what the helpers did or returned with what fcntl, /proc and the known
 * child ids say.
 */
#include "shell/linux/process_image.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

namespace orvel::shell {
namespace {

bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// The count includes the descriptor that the directory listing itself opens; it is there in each
// count, so two counts can still be compared.
std::size_t open_descriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

struct Marking {
    const char* name;
    void (*mark)();
};

class MarkDescriptors : public testing::TestWithParam<Marking> {};

TEST_P(MarkDescriptors, MarksEveryDescriptorAboveStandardErrorCloseOnExec) {
    const int low = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(low, 3);
    // Leaves a wide gap above low, and dup2 gives the copy a cleared close-on-exec flag. The
    // open-file limit must be above 900.
    const int high = ::dup2(low, 900);
    ASSERT_EQ(high, 900);
    const int standard[] = {::fcntl(0, F_GETFD), ::fcntl(1, F_GETFD), ::fcntl(2, F_GETFD)};
    ASSERT_FALSE(close_on_exec(low));
    ASSERT_FALSE(close_on_exec(high));

    GetParam().mark();

    EXPECT_TRUE(close_on_exec(low));
    EXPECT_TRUE(close_on_exec(high));
    for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(::fcntl(fd, F_GETFD), standard[fd]) << fd;
    ::close(low);
    ::close(high);
}

INSTANTIATE_TEST_SUITE_P(Ways, MarkDescriptors,
                         testing::Values(Marking{"by_range", &mark_descriptors_close_on_exec},
                                         Marking{"by_listing", &mark_listed_descriptors_close_on_exec}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OwnArguments, AreTheCommandLineAndLeaveNothingOpen) {
    const std::size_t before = open_descriptors();
    const auto args = own_arguments();
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.front(), program_invocation_name);
    EXPECT_EQ(open_descriptors(), before);
}

TEST(OwnChildren, ListsRunningAndEndedChildrenOnly) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t ended = ::fork();
    // _exit ends the child without running the exit handlers or flushing the buffers copied from
    // the parent.
    if (ended == 0) ::_exit(0);
    const pid_t running = ::fork();
    if (running == 0) {
        // With a grandchild, which is not ours; both end with their group.
        ::setpgid(0, 0);
        if (::fork() == 0) {
            [[maybe_unused]] const ssize_t n = ::write(ready[1], "g", 1);
            ::pause();
        }
        ::pause();
    }
    ASSERT_GT(ended, 0);
    ASSERT_GT(running, 0);
    ::setpgid(running, running);
    char byte;
    // Blocks until the grandchild has written, so it surely exists when the children are listed.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    siginfo_t info{};
    // WNOWAIT leaves the ended child unreaped, so it still counts as a child below.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT), 0);  // a zombie now

    auto children = own_children();
    std::sort(children.begin(), children.end());
    EXPECT_EQ(children, (std::vector<pid_t>{std::min(ended, running), std::max(ended, running)}));

    ::kill(-running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    ::waitpid(ended, nullptr, 0);
    // The list is empty only after both waits, as a zombie stays a child until it is reaped.
    EXPECT_TRUE(own_children().empty());
}

}  // namespace
}  // namespace orvel::shell
