/*
 * Keeps the record of frame times bounded: a sample goes into its swapchain's ring, and both the
 * number of rings and the length of each have a cap. Room is made before the insertion, so neither
 * cap is exceeded even for a moment.
 */
#include "fps/frame_log.hpp"

#include <random>

namespace orvel {

SwapchainHash::SwapchainHash() {
    std::random_device rd;
    k0_ = (std::uint64_t{rd()} << 32) | rd();
    k1_ = (std::uint64_t{rd()} << 32) | rd();
}

std::size_t SwapchainHash::operator()(std::uint64_t key) const noexcept {
    // A keyed 64-bit finaliser (the murmur3 mixer around the two keys).
    std::uint64_t h = key ^ k0_;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h ^ k1_);
}

std::uint64_t oldest_swapchain(const SwapchainMap& swapchains) {
    auto kept = swapchains.begin();
    for (auto it = swapchains.begin(); it != swapchains.end(); ++it) {
        if (it == kept) continue;
        if (kept->second.empty()) break;  // nothing is older than an empty ring
        if (it->second.empty() || it->second.back().arrived < kept->second.back().arrived) kept = it;
    }
    return kept->first;
}

void store_frame_sample(SwapchainMap& swapchains, std::uint64_t swapchain, FrameSample sample) {
    auto it = swapchains.find(swapchain);
    if (it == swapchains.end()) {
        // With 16 rings kept, one is erased and the new one makes 16 again. Erasing first matters:
        // the new ring is still empty and would itself count as the oldest.
        if (swapchains.size() >= kMaxSwapchains) swapchains.erase(oldest_swapchain(swapchains));
        it = swapchains.try_emplace(swapchain).first;
    }
    FrameRing& ring = it->second;
    if (ring.size() >= kMaxSamplesPerSwapchain) ring.pop_front();
    ring.push_back(sample);
}

}  // namespace orvel
