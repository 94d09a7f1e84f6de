// Settings addresses opened with the desktop's own settings program, started directly (no
// shell) with one fixed argument list per panel and desktop. The desktop named first in
// XDG_CURRENT_DESKTOP is tried first, then the others in the table's order; the first whose
// program is installed (a regular executable file on PATH) and starts is the one. The child gets
// its own process group and is reaped by its pid on a thread of its own; nothing waits for it to
// appear.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/power.hpp"

namespace orvel::tasks {

// Finding and starting programs: the system's, or a test's.
class Programs {
public:
    virtual ~Programs() = default;
    // The full path of `program`, when it is installed.
    virtual std::optional<std::string> find(std::string_view program) = 0;
    // Starts `path` with `argv` (program first) without waiting for it; false when it did not start.
    virtual bool start(const std::string& path, const std::vector<std::string>& argv) = 0;
};

// Starts the first argument list for `address` whose program is installed and starts, each list
// tried once; false when none does.
bool start_panel_program(std::string_view address, std::string_view current_desktop, Programs& programs);

// The full path of the first regular executable file named `program` in the absolute folders of
// `search_path` (a PATH value): a folder of that name or a file without execute permission hides
// nothing.
std::optional<std::string> find_program(std::string_view program, std::string_view search_path);

class DesktopPanels final : public PanelOpener {
public:
    bool open(std::string_view address) override;
};

}  // namespace orvel::tasks
