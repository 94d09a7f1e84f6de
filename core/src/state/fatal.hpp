// Ending the process at once on a failure that leaves nothing worth cleaning up.
#pragma once

#include <string_view>

namespace orvel {

// Writes `message` and a line feed to stderr and ends the process with status 1, running no
// exit handlers or destructors.
[[noreturn]] void die(std::string_view message);

}  // namespace orvel
