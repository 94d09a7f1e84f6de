/*
 * Parses kernel-style text without copying: the views returned point into the caller's text and
 * live only as long as it does. Both number parsers and field() rely on trim().
 */
#include "util/text.hpp"

#include <charconv>

namespace orvel::text {

std::string_view trim(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::optional<std::uint64_t> parse_u64(std::string_view s) {
    s = trim(s);
    std::uint64_t v = 0;
    // from_chars stops at the first foreign character, so the end check is what refuses "12 kB";
    // overflow arrives through ec.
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
    for (Lines lines(text); auto line = lines.next();) {
        // A prefix match is not enough: key "Mem" meets "MemTotal: 5", but "Total" stands before
        // the colon, so the search goes on.
        if (!line->starts_with(key)) continue;
        std::string_view rest = line->substr(key.size());
        std::size_t colon = rest.find(':');
        if (colon != std::string_view::npos && trim(rest.substr(0, colon)).empty()) return trim(rest.substr(colon + 1));
    }
    return std::nullopt;
}

}  // namespace orvel::text
