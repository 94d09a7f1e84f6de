// Answers page requests from the embedded table: exact-path lookup, one decompression per
// request, the media type by extension, and the content security policy on the entry only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/pages.hpp"

namespace orvel::shell {

// The file stored under exactly `path` (case-sensitive, no normalisation), or nullptr.
const PageFile* find_page(const PageTable& table, std::string_view path);

// The file's bytes, or nullopt when its stream is corrupt or not of its recorded size.
std::optional<std::vector<unsigned char>> unpack(const PageFile& file);

// "text/html", "text/javascript", "text/css", "font/woff2", "text/plain", else
// "application/octet-stream".
std::string_view media_type(std::string_view path);

// The policy header for a response to `path`: the base policy plus the script-src directive for
// the entry; nullopt for every other path.
std::optional<std::string> policy_header(std::string_view base_policy, const PageTable& table,
                                         std::string_view path);

}  // namespace orvel::shell
