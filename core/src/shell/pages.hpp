// The page files the executable carries, as the embedding script generates them: each file is one
// raw Brotli stream under its absolute path. The shell serves them from memory and never reads
// the file system for the page.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace orvel::shell {

struct PageFile {
    std::string_view path;  // absolute from the origin's root, e.g. "/index.html"
    std::span<const unsigned char> packed;  // raw Brotli stream
    std::size_t unpacked_size = 0;
};

struct PageTable {
    std::span<const PageFile> files;
    std::string_view entry;        // the page entry, "/index.html"
    std::string_view script_hash;  // 'sha256-…' of the entry's script module
    std::span<const std::string_view> entry_inline_hashes;  // hashes of inline elements of the entry
    bool console_to_stdout = false;  // test pages only: the web view prints console messages
};

// A file embedded as it is (the icon images).
struct EmbeddedFile {
    std::string_view name;
    std::span<const unsigned char> bytes;
};

// Defined by the generated table that the executable links (the real page or a test page).
const PageTable& embedded_pages();
// Defined by the generated icon table linked into the GTK shell.
std::span<const EmbeddedFile> embedded_icons();

}  // namespace orvel::shell
