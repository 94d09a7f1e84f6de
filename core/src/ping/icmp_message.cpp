/*
 * Matches received ICMP messages to one expected echo and turns them into status values, with
 * functions that keep no state. A raw packet goes through strip_ip_header before classify_message,
 * which strips the quoted IP header of an error in the same way and compares the request inside
 * through is_our_request. checksum and round_trip_ms serve the sending and timing of the echo.
 */
#include "ping/icmp_message.hpp"

#include "ping/icmp.hpp"

namespace orvel::icmp {

namespace {

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

bool matches(const std::uint8_t* echo, const Expected& e) {
    return (!e.check_id || be16(echo + 4) == e.id) && be16(echo + 6) == e.seq;
}

}  // namespace

std::uint32_t error_status(std::uint8_t type, std::uint8_t code) {
    if (type == kDestUnreachable) {
        switch (code) {
            case 0: return kDestNetUnreachable;
            case 1: return kDestHostUnreachable;
            case 2: return kDestProtUnreachable;
            case 3: return kDestPortUnreachable;
            // Codes above 3 are folded into host unreachable: type 3 with code 13 gives 11003.
            default: return kDestHostUnreachable;
        }
    }
    if (type == kTimeExceeded) return kTtlExpiredTransit;
    return kGeneralFailure;
}

std::uint16_t checksum(std::span<const std::uint8_t> b) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < b.size(); i += 2) sum += static_cast<std::uint32_t>(b[i] << 8 | b[i + 1]);
    // An odd last byte counts as the high half of a word: bytes 01 02 03 sum to 0x0102 + 0x0300 =
    // 0x0402, which gives 0xFBFD.
    if (i < b.size()) sum += static_cast<std::uint32_t>(b[i] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::span<const std::uint8_t> strip_ip_header(std::span<const std::uint8_t> packet) {
    if (packet.size() < 20 || (packet[0] >> 4) != 4) return {};
    // The low four bits count 32-bit words, so a first byte of 0x45 means 5 * 4 = 20 bytes.
    std::size_t ihl = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
    if (ihl < 20 || ihl > packet.size()) return {};
    return packet.subspan(ihl);
}

std::uint32_t round_trip_ms(std::int64_t sent_ns, std::int64_t received_ns, std::uint32_t measured) {
    if (sent_ns == 0 || received_ns == 0 || received_ns < sent_ns) return measured;
    const std::int64_t ms = (received_ns - sent_ns) / 1'000'000;
    // Both stamps lie within what was measured around them, unless the wall clock was set.
    if (ms > static_cast<std::int64_t>(measured)) return measured;
    return static_cast<std::uint32_t>(ms);
}

bool is_our_request(std::span<const std::uint8_t> echo, const Expected& e) {
    // The size is tested first, so the empty span of a malformed header is rejected before a byte
    // is read.
    return echo.size() >= kHeader && echo[0] == kEchoRequest && matches(echo.data(), e);
}

Classified classify_message(std::span<const std::uint8_t> m, const Expected& e) {
    if (m.size() < kHeader) return {};
    const std::uint8_t type = m[0], code = m[1];
    if (type == kEchoReply) {
        if (!matches(m.data(), e)) return {};
        return {true, code == 0 ? kSuccess : kGeneralFailure};
    }
    if (type == kDestUnreachable || type == kTimeExceeded) {
        // The error quotes the IP header and the first 8 bytes of our request.
        auto inner = strip_ip_header(m.subspan(kHeader));
        if (!is_our_request(inner, e)) return {};
        return {true, error_status(type, code)};
    }
    return {};
}

}  // namespace orvel::icmp
