// The Application column: a process name as the kernel keeps it (at most 15 bytes, which may
// end inside a character), made well-formed text that a CSV field can carry.
#pragma once

#include <string>
#include <string_view>

namespace orvel::frametool {

// `comm` without a character cut at its end, with U+FFFD for other ill-formed bytes and '_' for
// commas, quotes and control characters; "unknown" when nothing is left.
std::string application_column(std::string_view comm);

}  // namespace orvel::frametool
