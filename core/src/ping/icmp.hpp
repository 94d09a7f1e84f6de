// The ICMP echo service as the probe sees it: a handle per echo, one send-and-wait call that
// leaves an echo-reply record at the start of the reply buffer, and the close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvel::icmp {

using Handle = int;
inline constexpr Handle kInvalidHandle = -1;

// Status values of an echo-reply record.
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kDestNetUnreachable = 11002;
inline constexpr std::uint32_t kDestHostUnreachable = 11003;
inline constexpr std::uint32_t kDestProtUnreachable = 11004;
inline constexpr std::uint32_t kDestPortUnreachable = 11005;
inline constexpr std::uint32_t kTtlExpiredTransit = 11013;
inline constexpr std::uint32_t kGeneralFailure = 11050;

// The record at the start of the reply buffer. Address is in network byte order, as the
// destination given to send_echo.
struct EchoReply {
    std::uint32_t Address = 0;
    std::uint32_t Status = 0;
    std::uint32_t RoundTripTime = 0;  // milliseconds
};

class Api {
public:
    virtual ~Api() = default;
    virtual Handle create_file() = 0;
    // Sends one echo request carrying `data` to `destination` and waits at most `timeout_ms`
    // for the reply to it. Returns the number of replies placed in `reply` (0 or 1).
    virtual std::uint32_t send_echo(Handle h, std::uint32_t destination, std::span<const std::uint8_t> data,
                                    std::span<std::uint8_t> reply, std::uint32_t timeout_ms) = 0;
    virtual void close_handle(Handle h) = 0;
};

}  // namespace orvel::icmp
