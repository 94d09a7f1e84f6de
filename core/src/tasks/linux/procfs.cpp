/*
 * Turns a pid into facts through small helpers that take a directory descriptor: read_small loads
 * a file as text, field cuts out one column and number parses it. A file that cannot be read
 * leaves its own fact empty; only a directory that does not open makes the whole query return
 * nothing.
 */
#include "tasks/linux/procfs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <string>

namespace orvel::tasks {

namespace {

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::optional<std::string> read_small(int dir, const char* name) {
    Fd file{openat(dir, name, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::nullopt;
    std::string text(4096, '\0');
    const ssize_t n = read(file.fd, text.data(), text.size());
    if (n < 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// Reads leading digits and ignores what follows them; an empty field or a value beyond 64 bits
// gives nothing.
std::optional<std::uint64_t> number(std::string_view field) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc{} || end == field.data()) return std::nullopt;
    return value;
}

// The n-th space-separated field (0-based) of `text`.
std::string_view field(std::string_view text, std::size_t n) {
    std::size_t start = 0;
    for (;;) {
        start = text.find_first_not_of(' ', start);
        if (start == std::string_view::npos) return {};
        const auto end = std::min(text.find(' ', start), text.size());
        if (n-- == 0) return text.substr(start, end - start);
        start = end;
    }
}

// Field 22 of stat; the command name (field 2) may hold spaces and parentheses, so counting
// starts after its last ")".
std::optional<std::uint64_t> start_time(int dir) {
    const auto stat = read_small(dir, "stat");
    if (!stat) return std::nullopt;
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // The text after ")" begins with field 3, so field 22 is at index 19 there.
    return number(field(std::string_view(*stat).substr(close + 1), 22 - 3));
}

std::optional<std::uint64_t> resident_bytes(int dir) {
    const auto statm = read_small(dir, "statm");
    if (!statm) return std::nullopt;
    const auto pages = number(field(*statm, 1));
    if (!pages) return std::nullopt;
    // statm counts pages: 500 pages of 4096 bytes are 2,048,000 bytes.
    return *pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

std::optional<Processes::Facts> ProcFs::query(std::uint32_t pid) {
    Fd dir{open((proc_ / std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return std::nullopt;
    Facts facts;
    char path[4096];
    const ssize_t n = readlinkat(dir.fd, "exe", path, sizeof path);
    // readlinkat cuts a long target without an error, so a result that fills the buffer may be
    // incomplete and is dropped, and the start time with it.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof path) {
        facts.image_path.emplace(path, static_cast<std::size_t>(n));
        facts.creation_time = start_time(dir.fd);
    }
    facts.working_set = resident_bytes(dir.fd);
    return facts;
}

}  // namespace orvel::tasks
