// Writing to a file descriptor without losing bytes to short writes or signals.
#pragma once

#include <cstddef>

namespace orvel {

// Writes all `size` bytes, going on after short writes and EINTR. False on any other failure.
bool write_all(int fd, const void* data, std::size_t size);

}  // namespace orvel
