/*
 * Reads this process's own state from /proc and keeps its descriptors from crossing an exec. The
 * range call does the marking at once, and the walk over /proc/self/fd takes over when that call
 * fails. Children are found by scanning every numeric entry of /proc for a parent pid equal to
 * this process's.
 */
#include "shell/linux/process_image.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

#include "util/linux/sysfs.hpp"

namespace orvel::shell {

namespace {

template <typename Number>
bool read_number(std::string_view text, Number& out) {
    // The whole text must be the number: "12x" and "" fail, though "12x" has already set out to
    // 12.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

// The parent's pid in a /proc/PID/stat line, or -1. The command name before it is in
// parentheses and may hold anything, spaces and parentheses included.
pid_t parent_in_stat(std::string_view stat) {
    // The last parenthesis ends the name. For "42 (a) b) S 7 42" the rest is " S 7 42", start is
    // 2, end is 4, and the one character between them gives 7.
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
    const sysfs::Fd file = sysfs::open_read("/proc/self/cmdline");
    std::string buffer;
    const std::string_view cmdline = sysfs::pread_all(file.get(), buffer);
    std::vector<std::string> out;
    for (std::size_t at = 0; at < cmdline.size();) {
        const std::size_t end = cmdline.find('\0', at);
        out.emplace_back(cmdline.substr(at, end - at));
        // Without this break, npos + 1 would wrap to 0 and the loop would start over.
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return out;
}

void mark_descriptors_close_on_exec() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) mark_listed_descriptors_close_on_exec();
}

void mark_listed_descriptors_close_on_exec() {
    const sysfs::Fd dir = sysfs::open_dir("/proc/self/fd");
    sysfs::for_each_entry(dir.get(), [](std::string_view name) {
        int fd = -1;
        if (!read_number(name, fd) || fd <= STDERR_FILENO) return true;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        return true;
    });
}

std::vector<pid_t> own_children() {
    std::vector<pid_t> out;
    const pid_t self = ::getpid();
    const sysfs::Fd proc = sysfs::open_dir("/proc");
    std::string path;
    char stat[4096];
    sysfs::for_each_entry(proc.get(), [&](std::string_view name) {
        pid_t pid = -1;
        if (!read_number(name, pid)) return true;
        path.assign("/proc/").append(name).append("/stat");
        // Text without a parent pid gives -1, which never equals a real pid.
        if (parent_in_stat(sysfs::read_small(path, stat, sizeof stat)) == self) out.push_back(pid);
        return true;
    });
    return out;
}

}  // namespace orvel::shell
