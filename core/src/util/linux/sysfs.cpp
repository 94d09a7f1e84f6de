/*
 * Reads small files and directories into buffers the caller supplies. File reads carry their own
 * offsets from 0, so an open descriptor can be read again without seeking. Directories are read in
 * batches: rewind_dir() restarts the listing, read_dir_batch() fills a buffer and next_dir_name()
 * steps through its records until it returns an empty name.
 */
#include "util/linux/sysfs.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvel::sysfs {

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
}

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void join(std::string& out, std::string_view root, std::string_view path) {
    // Root "/" and path "sys/x" give "/sys/x"; "/r//" and "/sys" give "/r/sys". Neither view may
    // point into `out`, which is overwritten first.
    out.assign(root);
    while (!out.empty() && out.back() == '/') out.pop_back();
    if (path.empty() || path.front() != '/') out.push_back('/');
    out.append(path);
}

Fd open_read(const std::string& path) { return Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

Fd open_dir(const std::string& path) {
    return Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::string_view pread_all(int fd, std::string& buf) {
    if (fd < 0) return {};
    // The buffer never shrinks and its size is not the data's length; only the returned view tells
    // that, and it lasts until the buffer changes.
    if (buf.size() < 4096) buf.resize(4096);
    std::size_t used = 0;
    for (;;) {
        // Without room left, pread() would be asked for zero bytes and its 0 would pass for the
        // end of the file.
        if (used == buf.size()) buf.resize(buf.size() * 2);
        ssize_t n = ::pread(fd, buf.data() + used, buf.size() - used, static_cast<off_t>(used));
        if (n < 0) return {};
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    return std::string_view(buf.data(), used);
}

std::string_view pread_into(int fd, char* buf, std::size_t size) {
    if (fd < 0) return {};
    std::size_t used = 0;
    while (used < size) {
        ssize_t n = ::pread(fd, buf + used, size - used, static_cast<off_t>(used));
        if (n <= 0) {
            // A failure discards what was already read, so an error looks like an empty file.
            // Content beyond `size` is cut off silently.
            if (n < 0) return {};
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    return std::string_view(buf, used);
}

std::string_view read_small(const std::string& path, char* buf, std::size_t size) {
    Fd fd = open_read(path);
    return pread_into(fd.get(), buf, size);
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool rewind_dir(int dirfd) { return dirfd >= 0 && ::lseek(dirfd, 0, SEEK_SET) == 0; }

long read_dir_batch(int dirfd, char* buf, std::size_t size) {
    return ::syscall(SYS_getdents64, dirfd, buf, size);
}

std::string_view next_dir_name(const char* buf, long len, long& pos) {
    // struct linux_dirent64: u64 ino, s64 off, u16 reclen, u8 type, char name[]. A record that
    // would reach past the batch, or is too short for its own header, ends the batch.
    constexpr long kName = 19;
    // A `len` of 0 (end of the directory) or -1 (failed read) also ends here at once.
    if (pos < 0 || len - pos <= kName) {
        pos = len;
        return {};
    }
    std::uint16_t reclen;
    std::memcpy(&reclen, buf + pos + 16, sizeof reclen);
    if (reclen <= kName || reclen > len - pos) {
        pos = len;
        return {};
    }
    const char* name = buf + pos + kName;
    pos += reclen;
    // Names are zero-terminated and padded: a record of 24 bytes leaves 5 for the name, of which
    // "cpu" uses 3.
    return std::string_view(name, ::strnlen(name, static_cast<std::size_t>(reclen - kName)));
}

std::vector<std::pair<unsigned, std::string>> numbered_entries(const std::string& dir, std::string_view prefix,
                                                              std::string_view suffix) {
    std::vector<std::pair<unsigned, std::string>> out;
    auto fd = open_dir(dir);
    for_each_entry(fd.get(), [&](std::string_view name) {
        // The length test keeps prefix and suffix from overlapping: "ab" starts with "ab" and ends
        // with "b", but is shorter than both together.
        if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() < prefix.size() + suffix.size())
            return true;
        auto digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        unsigned n = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // The whole middle must be a number that fits: with prefix "cpu" and no suffix, "cpu3"
        // gives 3, while "cpu3x" and "cpu" are skipped.
        if (!digits.empty() && ec == std::errc() && p == digits.data() + digits.size()) out.emplace_back(n, std::string(name));
        return true;
    });
    // Sorts by number first, so 2 comes before 10.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace orvel::sysfs
