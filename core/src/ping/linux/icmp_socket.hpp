// The ICMP echo service on Linux.
#pragma once

#include <cstdint>
#include <span>

#include "ping/icmp.hpp"

namespace orvel::icmp {

// ICMP over datagram sockets (SOCK_DGRAM, IPPROTO_ICMP), or raw sockets where those are refused.
class SocketApi final : public Api {
public:
    Handle create_file() override;
    std::uint32_t send_echo(Handle h, std::uint32_t destination, std::span<const std::uint8_t> data,
                            std::span<std::uint8_t> reply, std::uint32_t timeout_ms) override;
    void close_handle(Handle h) override;

private:
    std::uint16_t next_seq_ = 1;
};

}  // namespace orvel::icmp
