/*
 * Checks the bounds that storing a sample keeps on the map of swapchains: a limited number of
 * keys, and a limited number of samples in the ring of each. A new key in a full map pushes out
 * the swapchain picked by the age of its newest sample, and a full ring loses its front sample.
 * The walk order of the map differs from one map to the next, so the tests do not rely on a fixed
 * order.
 */
#include <gtest/gtest.h>

#include "fps/frame_log.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;

const SteadyClock::time_point t0 = SteadyClock::time_point{} + 1000h;

TEST(FrameLog, SeventeenthSwapchainEvictsTheOneWaitingLongestSinceItsNewestSample) {
    SwapchainMap map;
    for (std::uint64_t k = 0; k < kMaxSwapchains; ++k) {
        // Swapchain 5's newest sample is the oldest of all, though its first one is not.
        store_frame_sample(map, k, {t0 + std::chrono::seconds(k), 10});
        // Swapchain 5 ends at t0, the others at t0 + 100 s or later, so 5 must go although
        // swapchain 0 has the lower key.
        store_frame_sample(map, k, {t0 + std::chrono::seconds(k == 5 ? 0 : 100 + k), 10});
    }
    store_frame_sample(map, 99, {t0 + 200s, 10});
    EXPECT_EQ(map.size(), kMaxSwapchains);
    EXPECT_FALSE(map.contains(5));
    EXPECT_TRUE(map.contains(99));
}

TEST(FrameLog, AnEmptiedRingIsEvictedFirst) {
    SwapchainMap map;
    for (std::uint64_t k = 0; k < kMaxSwapchains; ++k) store_frame_sample(map, k, {t0 + std::chrono::seconds(k), 10});
    map.at(12).clear();  // as the statistics leave a ring whose samples all aged out
    EXPECT_EQ(oldest_swapchain(map), 12u);
    // Swapchain 0 has the oldest sample, at t0, yet stays: an empty ring goes before one that
    // still holds something.
    store_frame_sample(map, 99, {t0, 10});
    EXPECT_FALSE(map.contains(12));
    EXPECT_TRUE(map.contains(0));
}

TEST(FrameLog, OfEqualsTheFirstInWalkOrderIsEvicted) {
    SwapchainMap map;
    for (std::uint64_t k = 0; k < 4; ++k) store_frame_sample(map, k, {t0, 10});
    // Compared with begin() instead of a fixed key, because the walk order changes with the hash
    // key drawn for the map.
    EXPECT_EQ(oldest_swapchain(map), map.begin()->first);
}

TEST(FrameLog, AKnownSwapchainEvictsNothing) {
    SwapchainMap map;
    for (std::uint64_t k = 0; k < kMaxSwapchains; ++k) store_frame_sample(map, k, {t0, 10});
    // The map is full here, but room is needed for a new key alone; this sample joins the ring of
    // swapchain 3.
    store_frame_sample(map, 3, {t0 + 1s, 10});
    EXPECT_EQ(map.size(), kMaxSwapchains);
    EXPECT_EQ(map.at(3).size(), 2u);
}

TEST(FrameLog, The4097thSampleDropsTheOldest) {
    SwapchainMap map;
    // The <= stores one sample more than the limit, with frame times counting up from 1. Dropping
    // the first leaves 2 at the front.
    for (std::size_t i = 0; i <= kMaxSamplesPerSwapchain; ++i) {
        store_frame_sample(map, 7, {t0 + std::chrono::milliseconds(i), static_cast<double>(i + 1)});
    }
    const FrameRing& ring = map.at(7);
    ASSERT_EQ(ring.size(), kMaxSamplesPerSwapchain);
    EXPECT_EQ(ring.front().frame_ms, 2);
    EXPECT_EQ(ring.back().frame_ms, static_cast<double>(kMaxSamplesPerSwapchain + 1));
}

TEST(FrameLog, HashKeysDifferBetweenLogs) {
    // Two maps of the same keys walk in different orders for almost every pair of key draws.
    int same = 0;
    for (int round = 0; round < 8; ++round) {
        SwapchainMap a, b;
        for (std::uint64_t k = 0; k < 16; ++k) {
            a.try_emplace(k * 0x1000);
            b.try_emplace(k * 0x1000);
        }
        std::vector<std::uint64_t> order_a, order_b;
        for (const auto& [k, v] : a) order_a.push_back(k);
        for (const auto& [k, v] : b) order_b.push_back(k);
        // Adds 1 when the orders match. A chance match in some rounds is tolerated; the test fails
        // only if all eight rounds match.
        same += order_a == order_b;
    }
    EXPECT_LT(same, 8);
}

}  // namespace
}  // namespace orvel
