// This process as the kernel sees it, for starting it again in place: the arguments it was
// started with, its descriptors, and the children that an earlier image of it left.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orvel::shell {

// The arguments this process was started with; empty when they cannot be read.
std::vector<std::string> own_arguments();

// Marks every descriptor above standard error close-on-exec, so that none crosses an exec.
void mark_descriptors_close_on_exec();

// The same, one descriptor at a time as /proc/self/fd lists them: for kernels before 5.11,
// which lack CLOSE_RANGE_CLOEXEC.
void mark_listed_descriptors_close_on_exec();

// The children of this process, running or ended and not yet reaped.
std::vector<pid_t> own_children();

}  // namespace orvel::shell
