// The ICMP echo service on Linux.
#pragma once

#include <cstdint>
#include <span>

#include "ping/icmp.hpp"

namespace orvel::icmp {

// ICMP over a datagram socket (SOCK_DGRAM, IPPROTO_ICMP), or a raw socket where those are
// refused. Each echo's handle is the one socket, opened at the first echo and kept: the kernel
// turns its receive stamps on some time after a socket asks for them, too late for a reply that
// comes at once, and a socket per echo would ask anew every second.
class SocketApi final : public Api {
public:
    SocketApi() = default;
    SocketApi(const SocketApi&) = delete;
    SocketApi& operator=(const SocketApi&) = delete;
    ~SocketApi() override;

    Handle create_file() override;
    std::uint32_t send_echo(Handle h, std::uint32_t destination, std::span<const std::uint8_t> data,
                            std::span<std::uint8_t> reply, std::uint32_t timeout_ms) override;
    void close_handle(Handle h) override;  // the socket stays for the next echo

private:
    int fd_ = -1;
    bool raw_ = false;  // the fallback: it sees every ICMP message and the IP header
    std::uint16_t next_seq_ = 1;
};

}  // namespace orvel::icmp
