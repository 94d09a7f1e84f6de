// Child processes with posix_spawn: no shell, each child leading its own process group, pipes
// created close-on-exec, the child reaped only by its own pid.
#pragma once

#include "fps/process.hpp"

namespace orvel {

class PosixSpawner final : public Spawner {
public:
    std::unique_ptr<ChildProcess> spawn(const Command& command) override;
};

}  // namespace orvel
