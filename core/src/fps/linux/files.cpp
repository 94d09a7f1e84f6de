/*
 * Carries out the installation's file work, mostly with direct system calls, and reports failure
 * only through the return value. Descriptors are opened close-on-exec, so a child started
 * meanwhile by another thread does not inherit them. A program is replaced through a temporary
 * file and a rename, other files are rewritten in place.
 */
#include "fps/linux/files.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "util/linux/fd_io.hpp"

namespace orvel {

namespace {

constexpr mode_t kProgramMode = 0755;

}  // namespace

bool LinuxToolFiles::create_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error code decides, because create_directories also returns false for a folder that
    // already exists.
    return !ec && std::filesystem::is_directory(folder, ec);
}

std::optional<std::string> LinuxToolFiles::read(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

bool LinuxToolFiles::is_executable(const std::filesystem::path& file) {
    struct stat st{};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

bool LinuxToolFiles::make_executable(const std::filesystem::path& file) {
    return ::chmod(file.c_str(), kProgramMode) == 0;
}

bool LinuxToolFiles::replace_program(const std::filesystem::path& file, std::span<const unsigned char> bytes) {
    // The temporary file shares the target's folder, since rename cannot cross file systems:
    // "tool" is written as ".tool." plus six generated characters.
    std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp creates the file without run permission, so the mode is set here. The fsync comes
    // before the rename so that the final name does not point to data still unwritten.
    const bool written = ::fchmod(fd, kProgramMode) == 0 && write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool LinuxToolFiles::write(const std::filesystem::path& file, std::span<const unsigned char> bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = write_all(fd, bytes.data(), bytes.size());
    // close comes first in the condition, so the descriptor is released even after a failed write.
    return ::close(fd) == 0 && written;
}

}  // namespace orvel
