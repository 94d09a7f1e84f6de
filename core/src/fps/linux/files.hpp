// The tool installation's file operations on the local file system.
#pragma once

#include "fps/tool_files.hpp"

namespace orvel {

// Holds no state, so its calls depend on each other only through the file system.
// `replace_program` puts a new file under the name, while `write` truncates the existing one,
// which a concurrent reader may see half written.
class LinuxToolFiles final : public ToolFiles {
public:
    bool create_folder(const std::filesystem::path& folder) override;
    std::optional<std::string> read(const std::filesystem::path& file) override;
    bool is_executable(const std::filesystem::path& file) override;
    bool make_executable(const std::filesystem::path& file) override;
    bool replace_program(const std::filesystem::path& file, std::span<const unsigned char> bytes) override;
    bool write(const std::filesystem::path& file, std::span<const unsigned char> bytes) override;
};

}  // namespace orvel
