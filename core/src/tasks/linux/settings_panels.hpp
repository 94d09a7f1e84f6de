// Settings addresses opened with the desktop's own settings program, started directly (no
// shell) with one fixed argument list per panel and desktop. The desktop named first in
// XDG_CURRENT_DESKTOP is tried first, then the others in the table's order; the first whose
// program is installed (found on PATH) is started. The child gets its own process group and is
// reaped by its pid on a thread of its own; nothing waits for it to appear.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/power.hpp"

namespace orvel::tasks {

// The argument list (program first) for `address`, with `installed` telling whether a program
// is on PATH; nothing when no installed desktop program has that panel.
std::optional<std::vector<std::string>> panel_command(std::string_view address, std::string_view current_desktop,
                                                      bool (*installed)(std::string_view program));

// The full path of `program` on $PATH, when an executable file of that name is there.
std::optional<std::string> find_program(std::string_view program);

class DesktopPanels final : public PanelOpener {
public:
    bool open(std::string_view address) override;
};

}  // namespace orvel::tasks
