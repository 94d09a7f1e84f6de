#include "state/settings_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace orvel {

namespace {

// Closes the descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now, reporting the failure that a delayed write error gives only here.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The path that `path` names once its symbolic links are followed (the last component only: the
// folders are the kernel's business), or nullopt for a loop. A dangling link names its target.
std::optional<std::filesystem::path> follow_links(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(path, ec);
        if (ec) return std::nullopt;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return std::nullopt;
}

// The mode of the file being replaced, which the new file takes over; none for a first save.
std::optional<mode_t> existing_mode(const std::filesystem::path& file) {
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return std::nullopt;
}

bool write_through_temporary(int fd, const std::filesystem::path& temporary, const std::filesystem::path& file,
                             std::optional<mode_t> mode, std::string_view bytes) {
    Fd out(fd);
    bool ok = (!mode || ::fchmod(out.get(), *mode) == 0) && write_all(out.get(), bytes) && ::fsync(out.get()) == 0;
    ok = out.close() && ok;
    ok = ok && std::rename(temporary.c_str(), file.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

// Overwrites the regular file from its start and then cuts it to the new length, so it is never
// empty on the way. O_NONBLOCK keeps a FIFO in its place from blocking the open.
bool write_in_place(const std::filesystem::path& file, std::string_view bytes) {
    Fd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
    if (!out) return false;
    struct stat st;
    if (::fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    bool ok = write_all(out.get(), bytes) && ::ftruncate(out.get(), static_cast<off_t>(bytes.size())) == 0 &&
              ::fsync(out.get()) == 0;
    return out.close() && ok;
}

// Only a regular file is ever replaced; a missing one is made. A device, a FIFO or a folder at
// the end of the links is not the settings file, and renaming over it would destroy it.
bool replaceable(const std::filesystem::path& file) {
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    Fd in(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in) return std::nullopt;
    struct stat st;
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > limit) return std::nullopt;

    // The size may change while reading: read to the end, but never past the limit.
    std::string bytes(std::min(static_cast<std::size_t>(st.st_size), limit) + 1, '\0');
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have > limit) return std::nullopt;
            bytes.resize(std::min(limit + 1, 2 * bytes.size()));
        }
        const ssize_t n = ::read(in.get(), bytes.data() + have, bytes.size() - have);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

bool replace_file(const std::filesystem::path& path, std::string_view bytes) {
    const auto file = follow_links(path);
    if (!file || !replaceable(*file)) return false;
    std::filesystem::path temporary = *file;
    temporary += ".tmp";
    // A save killed before its rename leaves its temporary file; it is never worth keeping.
    ::unlink(temporary.c_str());
    // A first save gets the usual mode (less the umask); a later one the old file's.
    const auto mode = existing_mode(*file);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode ? 0600 : 0644);
    if (fd < 0) return write_in_place(*file, bytes);
    return write_through_temporary(fd, temporary, *file, mode, bytes);
}

}  // namespace orvel
