/*
 * Small file helpers for kernel text files and directories, with text parsing to go with them.
 * Reads go into storage owned by the caller and come back as views, so a view lasts only until
 * that buffer is changed or freed. Failed opens and reads give an empty view instead of an error,
 * which looks the same as an empty file.
 */
#include "sampler/sysfs.hpp"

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

// The new descriptor must not be the one already held, which is closed first.
void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// Root "/" with "/proc/stat" gives "/proc/stat", and "/tmp/x/" with "proc" gives "/tmp/x/proc".
// The path must not be a view of `out`, which is overwritten before the path is appended.
void join(std::string& out, std::string_view root, std::string_view path) {
    out.assign(root);
    while (!out.empty() && out.back() == '/') out.pop_back();
    if (path.empty() || path.front() != '/') out.push_back('/');
    out.append(path);
}

Fd open_read(const std::string& path) { return Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

Fd open_dir(const std::string& path) {
    return Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Reading by offset from 0 leaves the file position alone, so a descriptor kept open can be read
// again without a seek.
std::string_view pread_all(int fd, std::string& buf) {
    if (fd < 0) return {};
    if (buf.size() < 4096) buf.resize(4096);
    std::size_t used = 0;
    for (;;) {
        // A full buffer doesn't mean the end of the file; only a read of 0 bytes does, so there
        // must be room for another.
        if (used == buf.size()) buf.resize(buf.size() * 2);
        ssize_t n = ::pread(fd, buf.data() + used, buf.size() - used, static_cast<off_t>(used));
        if (n < 0) return {};
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    return std::string_view(buf.data(), used);
}

// Text longer than `size` is cut off there without notice, and no terminating zero is added.
std::string_view pread_into(int fd, char* buf, std::size_t size) {
    if (fd < 0) return {};
    std::size_t used = 0;
    while (used < size) {
        ssize_t n = ::pread(fd, buf + used, size - used, static_cast<off_t>(used));
        if (n <= 0) {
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

// Directory reads advance the descriptor's position, so one that is kept open must be rewound
// before it is listed again.
bool rewind_dir(int dirfd) { return dirfd >= 0 && ::lseek(dirfd, 0, SEEK_SET) == 0; }

// Returns the bytes filled, 0 at the end or -1 on failure; next_dir_name walks the records of a
// batch.
long read_dir_batch(int dirfd, char* buf, std::size_t size) {
    return ::syscall(SYS_getdents64, dirfd, buf, size);
}

std::string_view next_dir_name(const char* buf, long len, long& pos) {
    // struct linux_dirent64: u64 ino, s64 off, u16 reclen, u8 type, char name[].
    std::uint16_t reclen;
    // The fields before reclen take 8 + 8 = 16 bytes, and reclen and type bring the name to offset
    // 19.
    std::memcpy(&reclen, buf + pos + 16, sizeof reclen);
    const char* name = buf + pos + 19;
    pos += reclen;
    // A zero length would never advance `pos`, so the walk ends here, as it does for a record
    // running past the batch.
    if (reclen == 0 || pos > len) {
        pos = len;
        return {};
    }
    return std::string_view(name, ::strnlen(name, reclen - 19));
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// The whole trimmed text must be a number: " 42\n" gives 42, while "12 kB", "-1", empty text and
// an overflow give none.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    s = trim(s);
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::int64_t> parse_i64(std::string_view s) {
    s = trim(s);
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::string_view> field(std::string_view text, std::string_view key) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (line.starts_with(key)) {
            std::string_view rest = line.substr(key.size());
            std::size_t colon = rest.find(':');
            // Only blanks may stand between key and colon: "MemTotal" finds "MemTotal: 16 kB" and
            // returns "16 kB", but "Mem" does not match that line.
            if (colon != std::string_view::npos && trim(rest.substr(0, colon)).empty())
                return trim(rest.substr(colon + 1));
        }
        pos = end + 1;
    }
    return std::nullopt;
}

}  // namespace orvel::sysfs
