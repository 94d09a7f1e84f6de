// The frame-timing tool's two command lines: a capture of one process, and the stop of the
// capture of one session.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace orvel::frametool {

struct CaptureArgs {
    std::string session;
    std::uint32_t process_id = 0;
};

struct StopArgs {
    std::string session;
};

struct UsageError {
    std::string message;
};

using Args = std::variant<CaptureArgs, StopArgs, UsageError>;

Args parse_args(int argc, const char* const* argv);

// The usage text printed with a usage error.
extern const char* const kUsage;

}  // namespace orvel::frametool
