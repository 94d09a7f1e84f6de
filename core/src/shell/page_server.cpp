/*
 * Looks up embedded page files by exact path, unpacks them and works out their response headers.
 * The functions keep no state: the table is passed in, and each call to unpack() decompresses
 * afresh into a buffer that the caller owns.
 */
#include "shell/page_server.hpp"

#include <brotli/decode.h>

namespace orvel::shell {

const PageFile* find_page(const PageTable& table, std::string_view path) {
    for (const auto& file : table.files)
        if (file.path == path) return &file;
    return nullptr;
}

std::optional<std::vector<unsigned char>> unpack(const PageFile& file) {
    // One byte beyond the recorded size, so that a stream that unpacks to more is caught too.
    std::vector<unsigned char> out(file.unpacked_size + 1);
    // Goes in as the capacity and comes back as the bytes written. With 100 recorded, a stream of
    // 101 fits but fails the size test, and a longer one fails in the decoder.
    std::size_t size = out.size();
    auto result = BrotliDecoderDecompress(file.packed.size(), file.packed.data(), &size, out.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.unpacked_size) return std::nullopt;
    out.resize(size);
    return out;
}

std::string_view media_type(std::string_view path) {
    struct Type {
        std::string_view extension, media;
    };
    static constexpr Type types[] = {
        {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
        {".woff2", "font/woff2"}, {".txt", "text/plain"},
    };
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The name must be longer than the extension, so "/.js" gets the fallback type.
    for (const auto& t : types)
        if (name.size() > t.extension.size() && name.ends_with(t.extension)) return t.media;
    return "application/octet-stream";
}

std::optional<std::string> policy_header(std::string_view base_policy, const PageTable& table,
                                         std::string_view path) {
    if (path != table.entry) return std::nullopt;
    std::string header(base_policy);
    // The hashes are appended as they stand, so each must carry its own quotes.
    header += "; script-src 'self' ";
    header += table.script_hash;
    for (auto hash : table.entry_inline_hashes) {
        header += ' ';
        header += hash;
    }
    return header;
}

}  // namespace orvel::shell
