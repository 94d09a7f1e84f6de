#include "tasks/linux/local_frame.hpp"

#include <cstring>

namespace orvel::tasks {

namespace {

// An errno is carried as a system error code: severity bit, facility 7, the number.
constexpr std::uint32_t kErrnoFacility = 0x80070000;

}  // namespace

std::string errno_text(std::uint32_t id, bool kernel_status) {
    if (kernel_status || (id & 0xFFFF0000) != kErrnoFacility) return {};
    char buffer[256];
    return strerror_r(static_cast<int>(id & 0xFFFF), buffer, sizeof buffer);
}

RuntimeFailure failure_from_errno(int error) {
    return {static_cast<std::int32_t>(kErrnoFacility | (static_cast<std::uint32_t>(error) & 0xFFFF)), std::nullopt};
}

}  // namespace orvel::tasks
