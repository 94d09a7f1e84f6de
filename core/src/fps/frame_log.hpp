// The per-capture record of frame times: one ring of samples per swapchain, shared by the
// frame-rate thread and the two reader threads of one capture behind one lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace orvel {

using SteadyClock = std::chrono::steady_clock;

inline constexpr std::size_t kMaxSwapchains = 16;
inline constexpr std::size_t kMaxSamplesPerSwapchain = 4096;

struct FrameSample {
    SteadyClock::time_point arrived;  // when the reader stored it, not a time column of the tool
    double frame_ms = 0;              // finite, > 0, <= 10,000
};

using FrameRing = std::deque<FrameSample>;

// Hashes swapchain addresses with keys drawn when the map is made, so that no two captures (and
// no outside tool's output) can count on one walk order.
class SwapchainHash {
public:
    SwapchainHash();
    std::size_t operator()(std::uint64_t key) const noexcept;

private:
    std::uint64_t k0_, k1_;
};

using SwapchainMap = std::unordered_map<std::uint64_t, FrameRing, SwapchainHash>;

struct FrameLog {
    std::mutex lock;
    SwapchainMap swapchains;
    bool access_denied = false;
};

// The key of the entry to evict: the one whose newest sample arrived earliest, an empty ring
// before any sample; of equals the first in walk order. `swapchains` must not be empty.
std::uint64_t oldest_swapchain(const SwapchainMap& swapchains);

// Stores one accepted frame time; the caller holds the log's lock. A new swapchain beyond the
// 16th evicts the oldest one; a full ring drops its oldest sample.
void store_frame_sample(SwapchainMap& swapchains, std::uint64_t swapchain, FrameSample sample);

}  // namespace orvel
