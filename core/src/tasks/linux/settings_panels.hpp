// Settings addresses opened with the desktop's own settings program, started directly (no
// shell) with one fixed argument list per panel and desktop. The desktop named first in
// XDG_CURRENT_DESKTOP is tried first, then the others in the table's order; the first whose
// program is installed (a regular executable file on PATH) and starts is the one. A copy on PATH
// that cannot start hands over to the next copy, as a shell's search of PATH does. The child gets
// its own process group and is reaped by its pid on a thread of its own; nothing waits for it to
// appear.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tasks/power.hpp"

namespace orvel::tasks {

// Finding and starting programs: the system's, or a test's.
class Programs {
public:
    virtual ~Programs() = default;
    // The full paths of the installed copies of `program`, in the order of PATH.
    virtual std::vector<std::string> find(std::string_view program) = 0;
    // Starts `path` with `argv` (program first) without waiting for it: 0, or the error number
    // that kept it from starting.
    virtual int start(const std::string& path, const std::vector<std::string>& argv) = 0;
};

// Starts the first argument list for `address` whose program is installed and starts, each list
// tried once; false when none does.
bool start_panel_program(std::string_view address, std::string_view current_desktop, Programs& programs);

// Whether a copy that failed to start with `error` lets the search go on to the next copy on
// PATH: the copy is gone, may not be run, or is no program (a missing interpreter, a file of no
// executable format). execvp goes on past the same errors, and where it would run a file of no
// executable format with the shell, the search goes on instead. Other errors (no memory, no
// process left) would stop any copy.
bool next_copy_may_start(int error);

// The full paths of the regular executable files named `program` in the absolute folders of
// `search_path` (a PATH value), in its order: a folder of that name or a file without execute
// permission hides nothing.
std::vector<std::string> find_program_copies(std::string_view program, std::string_view search_path);

class DesktopPanels final : public PanelOpener {
public:
    bool open(std::string_view address) override;
};

}  // namespace orvel::tasks
