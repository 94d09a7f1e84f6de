// Small, allocation-free helpers for reading /proc and /sys: files kept open and re-read with
// pread, and directory listing through getdents64 into a fixed buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::sysfs {

// An open file descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { int f = fd_; fd_ = -1; return f; }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Joins root and an absolute path ("/" + "/proc/stat" -> "/proc/stat") into `out`.
void join(std::string& out, std::string_view root, std::string_view path);

Fd open_read(const std::string& path);
Fd open_dir(const std::string& path);

// Reads the whole file from offset 0 into `buf` (size kept, capacity reused) and returns the
// bytes read as a view; an empty view on failure. `buf` grows only when the file outgrew it.
std::string_view pread_all(int fd, std::string& buf);
// As pread_all into a fixed caller buffer; a file longer than the buffer is cut.
std::string_view pread_into(int fd, char* buf, std::size_t size);

// Reads a small file at `path` into `buf` (open, read, close).
std::string_view read_small(const std::string& path, char* buf, std::size_t size);

bool exists(const std::string& path);

// Calls fn(name) for every entry of the directory other than "." and "..". fn returns false to
// stop early. False when the directory cannot be read.
template <class F>
bool for_each_entry(int dirfd, F&& fn);
// Entries named "<prefix><n><suffix>" of a directory, as (n, name) in numeric order.
std::vector<std::pair<unsigned, std::string>> numbered_entries(const std::string& dir, std::string_view prefix,
                                                              std::string_view suffix = {});
bool rewind_dir(int dirfd);
// One getdents64 batch: fills `buf`, returns bytes (0 at the end, -1 on error).
long read_dir_batch(int dirfd, char* buf, std::size_t size);
// Walks a batch: name of the entry at `pos`, advancing `pos`.
std::string_view next_dir_name(const char* buf, long len, long& pos);

template <class F>
bool for_each_entry(int dirfd, F&& fn) {
    if (!rewind_dir(dirfd)) return false;
    alignas(8) char buf[4096];
    for (;;) {
        long n = read_dir_batch(dirfd, buf, sizeof buf);
        if (n < 0) return false;
        if (n == 0) return true;
        long pos = 0;
        while (pos < n) {
            std::string_view name = next_dir_name(buf, n, pos);
            if (name.empty() || name == "." || name == "..") continue;
            if (!fn(name)) return true;
        }
    }
}

}  // namespace orvel::sysfs
