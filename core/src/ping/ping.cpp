/*
 * Sends an echo to the configured endpoint on each pass and publishes statistics over the recent
 * results. ping_loop owns the PingLoop and paces the passes; ping_pass reads the endpoint, calls
 * probe_endpoint, and copies the finished figures into the shared state. The echo is waited for
 * between the two locked accesses, not under either lock.
 */
#include "ping/ping.hpp"

#include <chrono>
#include <cstring>
#include <thread>

namespace orvel {

namespace {

std::uint32_t network_order(const Ipv4& a) {
    std::uint32_t v;
    std::memcpy(&v, a.octets.data(), sizeof v);  // octets are already in wire order
    return v;
}

}  // namespace

ProbeResult probe_endpoint(icmp::Api& api, const Ipv4& endpoint, std::span<std::uint8_t> reply) {
    std::memset(reply.data(), 0, reply.size());
    icmp::Handle h = api.create_file();
    if (h == icmp::kInvalidHandle) return std::nullopt;
    const std::uint32_t dest = network_order(endpoint);
    std::uint32_t count = api.send_echo(h, dest, kEchoData, reply, kEchoTimeoutMs);
    api.close_handle(h);
    if (count == 0 || reply.size() < sizeof(icmp::EchoReply)) return std::nullopt;
    icmp::EchoReply r;
    std::memcpy(&r, reply.data(), sizeof r);
    if (r.Address != dest || r.Status != icmp::kSuccess) return std::nullopt;
    return r.RoundTripTime;
}

void ping_pass(PingLoop& loop, State& state, icmp::Api& api) {
    Ipv4 endpoint = state.settings.lock()->endpoint;
    // A changed endpoint starts an empty history, so the figures never mix two hosts.
    if (!loop.last_endpoint || *loop.last_endpoint != endpoint) {
        loop.history.clear();
        loop.last_endpoint = endpoint;
    } else if (loop.history.full()) {
        loop.history.drop_oldest();
    }
    loop.history.push(probe_endpoint(api, endpoint, loop.reply));
    compute_ping_stats(loop.history, endpoint, loop.stats);
    // Copy-assignment reuses the endpoint text's storage: nothing is allocated here.
    *state.ping.lock() = loop.stats;
}

void ping_loop(State& state, icmp::Api& api) {
    using Clock = std::chrono::steady_clock;
    PingLoop loop;
    // The longest dotted address has 15 characters.
    loop.stats.endpoint.reserve(16);
    while (!state.quit.load()) {
        const auto t0 = Clock::now();
        ping_pass(loop, state, api);
        // Counted from the start of the pass: a probe that takes 850 ms leaves about 150 ms of
        // sleep.
        std::this_thread::sleep_until(t0 + std::chrono::seconds(1));
    }
}

}  // namespace orvel
