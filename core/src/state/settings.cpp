/*
 * Turns the settings file into a Config and back, and holds the rules for an acceptable endpoint.
 * Loading reads the bytes, parses them and then checks the ranges; a failure at one of these steps
 * gives the complete defaults, not a mix of read and default values. Saving happens under the
 * settings lock and only when the dirty flag is set.
 */
#include "state/settings.hpp"

#include <charconv>

#include "state/settings_file.hpp"
#include "util/json_writer.hpp"
#include "util/unicode_space.hpp"

namespace orvel {

std::optional<Ipv4> parse_ipv4(std::string_view text) {
    // The longest form is four parts of three digits and three dots, 15 characters.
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
        // Reads up to a fourth digit so that the length test below can refuse it; value stays
        // under 10000 and cannot overflow.
        while (pos + digits < text.size() && digits < 4 && text[pos + digits] >= '0' && text[pos + digits] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[pos + digits] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
        // "0" passes but "01" does not, as some parsers read a leading zero as octal.
        if (digits > 1 && text[pos] == '0') return std::nullopt;
        address.octets[i] = static_cast<std::uint8_t>(value);
        pos += digits;
    }
    if (pos != text.size()) return std::nullopt;
    return address;
}

// Refuses the all-zero address, the broadcast address, loopback (127) and multicast (224 to 239).
// Private ranges pass.
bool is_single_remote(const Ipv4& address) {
    const auto first = address.octets[0];
    if (address == Ipv4{{0, 0, 0, 0}} || address == Ipv4{{255, 255, 255, 255}}) return false;
    return first != 127 && (first < 224 || first > 239);
}

std::variant<Ipv4, std::string_view> validate_endpoint(std::string_view text) {
    const auto address = parse_ipv4(unicode::trim_white_space(text));
    if (!address) return kEnterIpv4;
    if (!is_single_remote(*address)) return kSingleRemote;
    return *address;
}

namespace {

// An int64_t takes at most 20 characters with its sign, so to_chars cannot run out of room.
void append_int(std::string& out, std::int64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

}  // namespace

Config load_settings(const std::filesystem::path& path) {
    const auto bytes = read_regular_file(path, kMaxSettingsBytes);
    if (!bytes) return default_config();
    const auto config = deserialize_config(*bytes);
    if (!config) return default_config();
    // The reader took only a well-formed address; the range rules are the endpoint check's.
    if (!std::holds_alternative<Ipv4>(validate_endpoint(config->endpoint.to_string()))) return default_config();
    if (!is_history_length(config->seconds)) return default_config();
    return *config;
}

// Appends the object form to out without clearing it. The keys must match those the reader knows:
// with endpoint, pinned or seconds renamed here, the next load would fall back to the defaults.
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

void save_settings_if_dirty(State& state) {
    // The lock comes before the swap, so a caller that finds nothing to do has also waited for a
    // write that another caller started: once this returns, no write is in progress.
    auto settings = state.settings.lock();
    if (!state.dirty.exchange(false)) return;
    std::string buffer;
    buffer.reserve(128);
    serialize_settings(*settings, buffer);
    // The flag was cleared before the write, so a mark set meanwhile survives; a failed write sets
    // it again, and the next call retries.
    if (!replace_file(state.settings_path, buffer)) state.dirty.store(true);
}

}  // namespace orvel
