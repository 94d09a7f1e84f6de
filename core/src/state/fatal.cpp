#include "state/fatal.hpp"

#include <unistd.h>

#include <string>

namespace orvel {

void die(std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    // One write, so the line is not interleaved with other threads' output.
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(1);
}

}  // namespace orvel
