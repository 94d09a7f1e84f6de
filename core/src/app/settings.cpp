/*
 * Loads and saves the settings file and decides which IPv4 text is a usable endpoint. Loading runs
 * the file through the deserializer, the endpoint check and the history-length check, and one
 * failure replaces the whole result with the defaults. Saving holds the settings lock from
 * clearing the dirty flag until the file is replaced, so a change made under that lock is either
 * in the written text or still marked dirty.
 */
#include "app/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "util/json_writer.hpp"
#include "util/unicode_space.hpp"

namespace orvel {

std::optional<Ipv4> parse_ipv4(std::string_view text) {
    if (text.size() > 15) return std::nullopt;
    Ipv4 address;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        std::size_t digits = 0;
        unsigned value = 0;
        // Taking up to four digits lets the check below see that a part is too long, while value
        // stays at 9999 or less and cannot overflow.
        while (pos + digits < text.size() && digits < 4 && text[pos + digits] >= '0' && text[pos + digits] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[pos + digits] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
        // A lone 0 passes but 01 does not, since some parsers read a leading zero as octal.
        if (digits > 1 && text[pos] == '0') return std::nullopt;
        address.octets[i] = static_cast<std::uint8_t>(value);
        pos += digits;
    }
    if (pos != text.size()) return std::nullopt;
    return address;
}

bool is_single_remote(const Ipv4& address) {
    const auto first = address.octets[0];
    if (address == Ipv4{{0, 0, 0, 0}} || address == Ipv4{{255, 255, 255, 255}}) return false;
    // Refuses loopback (127.x.x.x) and multicast (224 to 239); an address starting with 240
    // passes.
    return first != 127 && (first < 224 || first > 239);
}

std::variant<Ipv4, std::string_view> validate_endpoint(std::string_view text) {
    const auto address = parse_ipv4(unicode::trim_white_space(text));
    if (!address) return kEnterIpv4;
    if (!is_single_remote(*address)) return kSingleRemote;
    return *address;
}

namespace {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) != 0) {
        if (n < 0) {
            // A signal interrupted the read before any byte arrived, so it is simply tried again.
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;  // also a folder in the file's place (EISDIR)
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

void append_int(std::string& out, std::int64_t v) {
    // The longest 64-bit value takes 20 characters with its sign, so the conversion always fits
    // and its error code needs no check.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Config load_settings(const std::filesystem::path& path) {
    const auto bytes = read_whole_file(path);
    if (!bytes) return default_config();
    const auto config = deserialize_config(*bytes);
    if (!config) return default_config();
    // The reader took only a well-formed address; the range rules are the endpoint check's.
    if (!std::holds_alternative<Ipv4>(validate_endpoint(config->endpoint.to_string()))) return default_config();
    if (!is_history_length(config->seconds)) return default_config();
    return *config;
}

void serialize_settings(const Config& config, std::string& out) {
    out.append("{\n  \"endpoint\": ");
    json::append_string(out, config.endpoint.to_string());
    out.append(",\n  \"position\": ");
    if (config.position) {
        out.append("[\n    ");
        append_int(out, config.position->x);
        out.append(",\n    ");
        append_int(out, config.position->y);
        out.append("\n  ]");
    } else {
        out.append("null");
    }
    out.append(",\n  \"pinned\": ");
    out.append(config.pinned ? "true" : "false");
    out.append(",\n  \"seconds\": ");
    append_int(out, config.seconds);
    out.append("\n}");
}

bool replace_file(const std::filesystem::path& path, std::string_view bytes) {
    // The temporary file sits beside the target, so rename stays within one folder and swaps the
    // file in a single step: a reader finds the old text or the new, not half of one. fsync comes
    // before it so the name does not move to data that has not been flushed.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    // close stands first in the expression so that it also runs after a failed write.
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

void save_settings_if_dirty(State& state) {
    // The lock comes before the swap, so a caller that finds nothing to do has also waited for a
    // write that another caller started: once this returns, no write is in progress.
    auto settings = state.settings.lock();
    // Clearing the flag before the write means a failure can set it again, and the next call then
    // retries.
    if (!state.dirty.exchange(false)) return;
    std::string buffer;
    buffer.reserve(128);
    serialize_settings(*settings, buffer);
    if (!replace_file(state.settings_path, buffer)) state.dirty.store(true);
}

}  // namespace orvel
