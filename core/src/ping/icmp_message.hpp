// ICMP messages on the wire: building and recognising the echo and the errors quoting it, in the
// status values of the echo-reply record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvel::icmp {

inline constexpr std::uint8_t kEchoReply = 0;
inline constexpr std::uint8_t kDestUnreachable = 3;
inline constexpr std::uint8_t kEchoRequest = 8;
inline constexpr std::uint8_t kTimeExceeded = 11;
inline constexpr std::size_t kHeader = 8;

// What a received ICMP message says about the echo with this identifier and sequence number:
// nothing (another probe's reply, another echo, noise), or the reply record to report.
struct Expected {
    std::uint16_t id = 0;
    std::uint16_t seq = 0;
    bool check_id = true;  // datagram sockets get the kernel's identifier; their replies are ours
};

struct Classified {
    bool ours = false;
    std::uint32_t status = 0;
};

// Whether `echo` is our echo request itself (as an error queue hands it back).
bool is_our_request(std::span<const std::uint8_t> echo, const Expected& expected);
// `message` is the ICMP message (no IP header).
Classified classify_message(std::span<const std::uint8_t> message, const Expected& expected);
// Strips the IPv4 header a raw socket delivers; an empty span when it is malformed.
std::span<const std::uint8_t> strip_ip_header(std::span<const std::uint8_t> packet);
// Internet checksum over `bytes`.
std::uint16_t checksum(std::span<const std::uint8_t> bytes);

// Whole milliseconds between the kernel's send and receive times (nanoseconds of the wall
// clock); `measured`, the time seen around them, when either is missing (0) or the span does
// not fit inside it (the wall clock was set in between).
std::uint32_t round_trip_ms(std::int64_t sent_ns, std::int64_t received_ns, std::uint32_t measured);

// The echo-reply status for an ICMP error of this type and code.
std::uint32_t error_status(std::uint8_t type, std::uint8_t code);

}  // namespace orvel::icmp
