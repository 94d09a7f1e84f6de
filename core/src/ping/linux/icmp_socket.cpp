#include "ping/linux/icmp_socket.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ping/icmp_message.hpp"

namespace orvel::icmp {

namespace {

// Asks the kernel to stamp the echo when it leaves and each message when it arrives, so that a
// thread woken late does not add its wait to the round trip. Where send stamps are refused,
// receive stamps alone still help; without either the times are taken here.
void request_timestamps(int fd) {
    int flags = SOF_TIMESTAMPING_SOFTWARE | SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_TX_SOFTWARE |
                SOF_TIMESTAMPING_OPT_TSONLY;
    if (::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &flags, sizeof flags) == 0) return;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The kernel's (wall-clock) time of a received message; 0 when it carries none.
std::int64_t kernel_time(msghdr& msg) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET) continue;
        if (c->cmsg_type == SCM_TIMESTAMPING) {
            scm_timestamping stamps;
            std::memcpy(&stamps, CMSG_DATA(c), sizeof stamps);
            return nanoseconds(stamps.ts[0]);
        }
        if (c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec t;
            std::memcpy(&t, CMSG_DATA(c), sizeof t);
            return nanoseconds(t);
        }
    }
    return 0;
}

std::int64_t wall_clock_now() {
    timespec t;
    ::clock_gettime(CLOCK_REALTIME, &t);
    return nanoseconds(t);
}

// One received message with its source address and control data, all in caller storage.
struct Received {
    sockaddr_in from{};
    iovec iov{};
    alignas(cmsghdr) std::uint8_t control[512];
    msghdr msg{};

    Received(std::uint8_t* buf, std::size_t size) : iov{buf, size} {
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
    }
};

// What an earlier echo left behind: late replies, errors and send stamps.
void drain(int fd, std::uint8_t* buf, std::size_t size) {
    while (::recv(fd, buf, size, MSG_ERRQUEUE | MSG_DONTWAIT) >= 0) {}
    while (::recv(fd, buf, size, MSG_DONTWAIT) >= 0) {}
}

}  // namespace

SocketApi::~SocketApi() {
    if (fd_ >= 0) ::close(fd_);
}

Handle SocketApi::create_file() {
    if (fd_ >= 0) return fd_;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    const bool raw = fd < 0;
    if (raw) fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (fd < 0) return kInvalidHandle;
    int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    request_timestamps(fd);
    fd_ = fd;
    raw_ = raw;
    return fd_;
}

void SocketApi::close_handle(Handle) {}

std::uint32_t SocketApi::send_echo(Handle h, std::uint32_t destination, std::span<const std::uint8_t> data,
                                   std::span<std::uint8_t> reply, std::uint32_t timeout_ms) {
    using Clock = std::chrono::steady_clock;
    if (h < 0 || reply.size() < sizeof(EchoReply) || data.size() > 64) return 0;
    const bool raw = raw_;

    Expected expected{static_cast<std::uint16_t>(::getpid() ^ 0x4F52), next_seq_++, raw};
    std::uint8_t packet[kHeader + 64] = {kEchoRequest, 0, 0, 0,
                                         static_cast<std::uint8_t>(expected.id >> 8),
                                         static_cast<std::uint8_t>(expected.id),
                                         static_cast<std::uint8_t>(expected.seq >> 8),
                                         static_cast<std::uint8_t>(expected.seq)};
    std::memcpy(packet + kHeader, data.data(), data.size());
    const std::size_t length = kHeader + data.size();
    const std::uint16_t sum = checksum({packet, length});
    packet[2] = static_cast<std::uint8_t>(sum >> 8);
    packet[3] = static_cast<std::uint8_t>(sum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    std::uint8_t buf[1500];
    drain(h, buf, sizeof buf);
    const auto start = Clock::now();
    std::int64_t sent_at = wall_clock_now();  // replaced by the kernel's send stamp when it comes
    if (::sendto(h, packet, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != static_cast<ssize_t>(length))
        return 0;
    const auto deadline = start + std::chrono::milliseconds(timeout_ms);

    auto answer = [&](std::uint32_t from, std::uint32_t status, std::int64_t received_at) -> std::uint32_t {
        const auto measured = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EchoReply r{from, status, round_trip_ms(sent_at, received_at, static_cast<std::uint32_t>(measured))};
        std::memcpy(reply.data(), &r, sizeof r);
        return 1;
    };

    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return 0;
        pollfd p{h, POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;

        if (p.revents & POLLERR) {
            // The error queue holds the echo's send stamp, or a network error about an echo of the
            // datagram socket: the offender's address and the ICMP type and code.
            Received in(buf, sizeof buf);
            const ssize_t got = ::recvmsg(h, &in.msg, MSG_ERRQUEUE);
            if (got < 0) continue;
            for (cmsghdr* c = CMSG_FIRSTHDR(&in.msg); c; c = CMSG_NXTHDR(&in.msg, c)) {
                if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
                sock_extended_err err;
                std::memcpy(&err, CMSG_DATA(c), sizeof err);
                if (err.ee_origin == SO_EE_ORIGIN_TIMESTAMPING) {
                    if (std::int64_t t = kernel_time(in.msg)) sent_at = t;
                    break;
                }
                // The error hands back the request it is about: only this echo's counts.
                if (err.ee_origin != SO_EE_ORIGIN_ICMP || raw ||
                    !is_our_request({buf, static_cast<std::size_t>(got)}, expected))
                    continue;
                sockaddr_in offender;
                std::memcpy(&offender, SO_EE_OFFENDER(reinterpret_cast<sock_extended_err*>(CMSG_DATA(c))),
                            sizeof offender);
                return answer(offender.sin_addr.s_addr, error_status(err.ee_type, err.ee_code), kernel_time(in.msg));
            }
            continue;
        }

        Received in(buf, sizeof buf);
        ssize_t got = ::recvmsg(h, &in.msg, 0);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return 0;
        }
        std::span<const std::uint8_t> message(buf, static_cast<std::size_t>(got));
        if (raw) message = strip_ip_header(message);
        Classified c = classify_message(message, expected);
        if (c.ours) return answer(in.from.sin_addr.s_addr, c.status, kernel_time(in.msg));
        // Anything else (a late reply to an earlier probe, another program's echo) is drained.
    }
}

}  // namespace orvel::icmp
