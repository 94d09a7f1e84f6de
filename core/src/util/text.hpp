// Parsing on views of kernel-style texts: white space, decimal numbers and "key: value" lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvel::text {

// The lines of a text, without their line feeds; a final line feed ends the last line rather
// than starting an empty one. for (text::Lines lines(t); auto line = lines.next();) ...
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}
    std::optional<std::string_view> next() {
        if (rest_.empty()) return std::nullopt;
        const auto end = rest_.find('\n');
        const std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return line;
    }

private:
    std::string_view rest_;
};

std::string_view trim(std::string_view s);
// Unsigned decimal, optionally surrounded by white space; nullopt on anything else.
std::optional<std::uint64_t> parse_u64(std::string_view s);
std::optional<std::int64_t> parse_i64(std::string_view s);

// The value after "key:" on the line that starts with `key` (white space trimmed).
std::optional<std::string_view> field(std::string_view text, std::string_view key);

}  // namespace orvel::text
