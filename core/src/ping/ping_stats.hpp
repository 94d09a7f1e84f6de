// The probe history of one endpoint and the statistics published from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "state/state.hpp"
#include "util/json_writer.hpp"

namespace orvel {

// One probe: the reply time in milliseconds, or nothing when it was not answered.
using ProbeResult = std::optional<std::uint32_t>;

// The last 60 probes, oldest first, in storage that never grows.
class ProbeHistory {
public:
    static constexpr std::size_t kCapacity = 60;

    void clear() { start_ = 0; size_ = 0; }
    bool full() const { return size_ == kCapacity; }
    void drop_oldest();
    // Appends; when full the oldest result makes room.
    void push(ProbeResult r);

    std::size_t size() const { return size_; }
    const ProbeResult& operator[](std::size_t i) const { return slots_[(start_ + i) % kCapacity]; }

private:
    std::array<ProbeResult, kCapacity> slots_{};
    std::size_t start_ = 0;
    std::size_t size_ = 0;
};

// The figures over `history` (which holds at least one result), probed at `endpoint`.
// `out.endpoint` is assigned in place so that its capacity is reused.
void compute_ping_stats(const ProbeHistory& history, const Ipv4& endpoint, PingStats& out);

void serialize_ping_stats(const PingStats& stats, json::Writer& w);

}  // namespace orvel
