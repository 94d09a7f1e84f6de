// The runtime frame of a job whose work is local system calls (the rfkill radios): it opens
// nothing, so the job needs no bus or display; a failed call is an errno, whose text is the
// system's.
#pragma once

#include <cstdint>
#include <string>

#include "tasks/runtime_frame.hpp"

namespace orvel::tasks {

// The system's text for an errno carried in a code by failure_from_errno; empty for other codes.
std::string errno_text(std::uint32_t id, bool kernel_status);

// A system call's failure: no error object, so the message is the system's text for `error`.
RuntimeFailure failure_from_errno(int error);

class LocalFrame final : public RuntimeFrame {
public:
    std::optional<RuntimeFailure> enter() override { return std::nullopt; }
    void leave() override {}
    std::string system_text(std::uint32_t id, bool kernel_status) override { return errno_text(id, kernel_status); }
};

}  // namespace orvel::tasks
