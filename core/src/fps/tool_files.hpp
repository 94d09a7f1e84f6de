// The file operations that installing the frame-timing tool needs.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace orvel {

class ToolFiles {
public:
    virtual ~ToolFiles() = default;
    // Creates the folder and its missing parents; an existing folder is no failure.
    virtual bool create_folder(const std::filesystem::path& folder) = 0;
    // The whole file, or nullopt when it cannot be read.
    virtual std::optional<std::string> read(const std::filesystem::path& file) = 0;
    // Whether the owner may run the file.
    virtual bool is_executable(const std::filesystem::path& file) = 0;
    virtual bool make_executable(const std::filesystem::path& file) = 0;
    // Writes a runnable program beside `file` and renames it over `file`, so that a running
    // program is never opened for writing and a half-written one is never run.
    virtual bool replace_program(const std::filesystem::path& file, std::span<const unsigned char> bytes) = 0;
    // Creates or truncates `file` and writes `bytes`.
    virtual bool write(const std::filesystem::path& file, std::span<const unsigned char> bytes) = 0;
};

}  // namespace orvel
