// The once-per-second sampler that emits `orvel-sample`.
#pragma once

#include <memory>

#include "app/state.hpp"
#include "shell/shell.hpp"

namespace orvel {

// Body of the "orvel-sampler" thread; returns once State::quit is seen.
void sampler_thread_entry(std::shared_ptr<shell::Emitter> app, std::shared_ptr<State> state);

}  // namespace orvel
