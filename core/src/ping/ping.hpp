// The latency probe: one ICMP echo per second to the configured endpoint, published as PingStats.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "state/state.hpp"
#include "ping/icmp.hpp"
#include "ping/ping_stats.hpp"

namespace orvel {

inline constexpr std::uint32_t kEchoTimeoutMs = 850;
inline constexpr std::size_t kReplyBufferSize = 512;
inline constexpr std::array<std::uint8_t, 5> kEchoData{'O', 'r', 'v', 'e', 'l'};

// The probe's own state between passes; nothing of it is shared.
struct PingLoop {
    ProbeHistory history;
    std::optional<Ipv4> last_endpoint;
    std::array<std::uint8_t, kReplyBufferSize> reply{};
    PingStats stats;  // built here, then copied under the ping lock
};

// One echo with its own handle; the reply time when the endpoint itself answered with success.
ProbeResult probe_endpoint(icmp::Api& api, const Ipv4& endpoint, std::span<std::uint8_t> reply);

// One pass: read the endpoint, update the history, probe, publish.
void ping_pass(PingLoop& loop, State& state, icmp::Api& api);

// Probes until State::quit is seen, one pass per second.
void ping_loop(State& state, icmp::Api& api);

}  // namespace orvel
