#include "sampler/sampler.hpp"

// Placeholder body until the sampler lands.
namespace orvel {
void sampler_thread_entry(std::shared_ptr<shell::Emitter>, std::shared_ptr<State>) {}
}  // namespace orvel
