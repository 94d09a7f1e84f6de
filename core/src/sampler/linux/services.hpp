// The sampler on Linux: its services reading /proc, /sys and /dev, and its thread body.
#pragma once

#include <memory>
#include <string>

#include "state/state.hpp"
#include "sampler/sampler.hpp"
#include "shell/shell.hpp"

namespace orvel {

// The Linux services, reading /proc, /sys and /dev below `root`.
SamplerServices linux_sampler_services(std::string root = "/");

// Body of the "orvel-sampler" thread; returns once State::quit is seen.
void sampler_thread_entry(std::shared_ptr<shell::Emitter> app, std::shared_ptr<State> state);

}  // namespace orvel
