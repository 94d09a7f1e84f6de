// The file operations behind settings.json: a bounded read that never blocks, and a save that
// replaces the file whole while keeping what the file was (its mode, a link to it).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// Far more than any settings file holds; a larger file is not one.
inline constexpr std::size_t kMaxSettingsBytes = 1 << 20;

// The bytes of the regular file at `path` (a symbolic link to one is followed), or nullopt when
// it is missing, unreadable, not a regular file (a folder, a FIFO, a device) or larger than
// `limit` bytes. Never blocks on the file's kind and never reads more than `limit` + 1 bytes.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit);

// Writes `bytes` as the whole file at `path`, so that it holds either the old or the new bytes:
// into a temporary file beside the file that the path names (through any symbolic links), with
// that file's mode, flushed and renamed over it. Where no temporary file can be made there (a
// folder the program may not write in), the file is written in place instead. A temporary file
// left by an interrupted save is removed first. Missing folders are not created. Only a regular
// file or a missing one is written: anything else the links end at (a device, a FIFO, a folder)
// fails the save and is left as it is.
bool replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvel
