// Process facts from /proc under a root path: the executable's path (the `exe` link), the start
// time in clock ticks after boot (`stat`, field 22) and the resident set (`statm`). All three are
// read through one open of /proc/<pid>, so they belong to one process even if its id is reused.
#pragma once

#include <filesystem>

#include "tasks/window_system.hpp"

namespace orvel::tasks {

class ProcFs final : public Processes {
public:
    explicit ProcFs(std::filesystem::path root = "/") : proc_(std::move(root) / "proc") {}
    std::optional<Facts> query(std::uint32_t pid) override;

private:
    std::filesystem::path proc_;
};

}  // namespace orvel::tasks
