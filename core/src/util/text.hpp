// Parsing on views of kernel-style texts: white space, decimal numbers and "key: value" lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvel::text {

std::string_view trim(std::string_view s);
// Unsigned decimal, optionally surrounded by white space; nullopt on anything else.
std::optional<std::uint64_t> parse_u64(std::string_view s);
std::optional<std::int64_t> parse_i64(std::string_view s);

// The value after "key:" on the line that starts with `key` (white space trimmed).
std::optional<std::string_view> field(std::string_view text, std::string_view key);

}  // namespace orvel::text
