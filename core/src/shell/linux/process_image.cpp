#include "shell/linux/process_image.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace orvel::shell {

namespace {

// The whole of a small file of /proc; empty when it cannot be read.
std::string read_proc_file(const char* path) {
    std::string out;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return out;
}

template <typename Number>
bool read_number(std::string_view text, Number& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

// The parent's pid in a /proc/PID/stat line, or -1. The command name before it is in
// parentheses and may hold anything, spaces and parentheses included.
pid_t parent_in_stat(std::string_view stat) {
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos) return -1;
    stat.remove_prefix(close + 1);
    // " S PPID ..."
    const auto state = stat.find_first_not_of(' ');
    if (state == std::string_view::npos) return -1;
    const auto start = stat.find(' ', state);
    if (start == std::string_view::npos) return -1;
    const auto end = stat.find(' ', start + 1);
    pid_t ppid = -1;
    if (!read_number(stat.substr(start + 1, end == std::string_view::npos ? end : end - start - 1), ppid)) return -1;
    return ppid;
}

}  // namespace

std::vector<std::string> own_arguments() {
    const std::string cmdline = read_proc_file("/proc/self/cmdline");
    std::vector<std::string> out;
    for (std::size_t at = 0; at < cmdline.size();) {
        const std::size_t end = cmdline.find('\0', at);
        out.push_back(cmdline.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

void mark_descriptors_close_on_exec() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) mark_listed_descriptors_close_on_exec();
}

void mark_listed_descriptors_close_on_exec() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        int fd = -1;
        if (!read_number(entry->d_name, fd) || fd <= STDERR_FILENO) continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(dir);
}

std::vector<pid_t> own_children() {
    std::vector<pid_t> out;
    const pid_t self = ::getpid();
    DIR* dir = ::opendir("/proc");
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
        pid_t pid = -1;
        if (!read_number(entry->d_name, pid)) continue;
        const std::string path = "/proc/" + std::string(entry->d_name) + "/stat";
        if (parent_in_stat(read_proc_file(path.c_str())) == self) out.push_back(pid);
    }
    ::closedir(dir);
    return out;
}

}  // namespace orvel::shell
