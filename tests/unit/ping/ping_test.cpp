/*
 * Checks the ping figures, the sliding probe history, the matching of received ICMP messages and
 * the probe pass itself. The statistics and message functions are called directly on tables of
 * inputs and expected results. The pass tests put an endpoint into a State, run ping_pass against
 * a scripted echo service and read the published figures back from state.ping. The PingLoop object
 * carries the history from one pass to the next, so a test of continuity reuses one loop while the
 * table of single passes builds a new loop and State for each row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "ping/icmp_message.hpp"
#include "ping/ping.hpp"

using namespace orvel;

namespace {

// Results are pushed in list order, so the last element is the newest probe; an empty result is a
// probe without an answer.
ProbeHistory history_of(std::initializer_list<ProbeResult> results) {
    ProbeHistory h;
    for (auto r : results) h.push(r);
    return h;
}

const Ipv4 kEndpoint{{10, 0, 0, 1}};
const auto none = std::nullopt;

}  // namespace

TEST(PingStatistics, FiguresOverTheHistory) {
    // In the first row the average covers the answers only, (10 + 14 + 11) / 3. Jitter is the mean
    // step between successive answers, (4 + 3) / 2 = 3.5, with the unanswered probe skipped, and
    // loss is 1 of 4, or 25 percent. The current time is that of the newest probe, so it is empty
    // when that one went unanswered, even if older ones have times.
    struct Case {
        const char* what;
        ProbeHistory history;
        std::optional<std::uint32_t> ms;
        std::optional<double> average, jitter, loss;
        std::uint64_t sent;
    } cases[] = {
        {"10, none, 14, 11", history_of({10, none, 14, 11}), 11, 35.0 / 3, 3.5, 25, 4},
        {"one answer", history_of({23}), 23, 23, none, 0, 1},
        {"one unanswered", history_of({none}), none, none, none, 100, 1},
        {"0 ms is an answer", history_of({0}), 0, 0, none, 0, 1},
        {"newest unanswered", history_of({5, 9, none}), none, 7, 4, 100.0 / 3, 3},
        {"gaps do not break the chain", history_of({none, 10, none, none, 20, none}), none, 15, 10, 400.0 / 6, 6},
    };
    for (const auto& c : cases) {
        PingStats s;
        compute_ping_stats(c.history, kEndpoint, s);
        EXPECT_EQ(s.endpoint, "10.0.0.1") << c.what;
        EXPECT_EQ(s.ms, c.ms) << c.what;
        // The doubles are compared exactly, so a change in the order of the arithmetic that moves
        // the last bit fails here.
        EXPECT_EQ(s.average, c.average) << c.what;
        EXPECT_EQ(s.jitter, c.jitter) << c.what;
        EXPECT_EQ(s.loss, c.loss) << c.what;
        EXPECT_EQ(s.sent, c.sent) << c.what;
    }
}

TEST(PingStatistics, JsonKeyOrder) {
    PingStats s;
    compute_ping_stats(history_of({10, none, 14, 11}), Ipv4{{192, 0, 2, 1}}, s);
    std::string out;
    json::Writer w(out);
    serialize_ping_stats(s, w);
    EXPECT_EQ(out, "{\"endpoint\":\"192.0.2.1\",\"ms\":11,\"average\":11.666666666666666,\"jitter\":3.5,"
                   "\"loss\":25,\"sent\":4}");
}

TEST(ProbeHistory, SlidesAtSixty) {
    ProbeHistory h;
    // 75 results go into room for 60, so 0 to 14 drop out; index 0 is then the oldest kept, 15,
    // and index 59 the newest, 74.
    for (std::uint32_t i = 0; i < 75; ++i) h.push(i);
    EXPECT_EQ(h.size(), 60u);
    EXPECT_EQ(h[0], 15u);
    EXPECT_EQ(h[59], 74u);
}

// Reply matching of received ICMP messages.
namespace {

// Lays out the 8-byte echo header with identifier and sequence in network byte order, 0x1234 as
// 0x12 then 0x34, followed by five data bytes. The checksum stays 0, so messages built here match
// without a valid one.
std::vector<std::uint8_t> echo(std::uint8_t type, std::uint8_t code, std::uint16_t id, std::uint16_t seq) {
    return {type, code, 0, 0, std::uint8_t(id >> 8), std::uint8_t(id), std::uint8_t(seq >> 8), std::uint8_t(seq),
            'O', 'r', 'v', 'e', 'l'};
}

// An ICMP error quoting our request (IP header of 20 bytes, then the request's first 8 bytes).
std::vector<std::uint8_t> error_about(std::uint8_t type, std::uint8_t code, std::uint16_t id, std::uint16_t seq) {
    std::vector<std::uint8_t> m = {type, code, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> ip(20, 0);
    // Version 4 and a length of 5 words, 5 * 4 = 20 bytes, which tells the parser where the quoted
    // request begins.
    ip[0] = 0x45;
    m.insert(m.end(), ip.begin(), ip.end());
    auto req = echo(8, 0, id, seq);
    m.insert(m.end(), req.begin(), req.begin() + 8);
    return m;
}

}  // namespace

TEST(ReplyMatching, OnlyThisProbesReplyOrError) {
    // The last member says whether the identifier must match. With false, as in the row about the
    // kernel, 0x9999 is accepted on its sequence number alone.
    const icmp::Expected e{0x1234, 7, true};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> message;
        icmp::Expected expected;
        bool ours;
        std::uint32_t status;
    } cases[] = {
        {"our reply", echo(0, 0, 0x1234, 7), e, true, icmp::kSuccess},
        {"late reply to an earlier probe", echo(0, 0, 0x1234, 6), e, false, 0},
        {"another program's reply", echo(0, 0, 0x9999, 7), e, false, 0},
        {"identifier left to the kernel", echo(0, 0, 0x9999, 7), {0, 7, false}, true, icmp::kSuccess},
        {"reply with a non-zero code", echo(0, 1, 0x1234, 7), e, true, icmp::kGeneralFailure},
        {"an echo request", echo(8, 0, 0x1234, 7), e, false, 0},
        {"host unreachable about ours", error_about(3, 1, 0x1234, 7), e, true, icmp::kDestHostUnreachable},
        {"net unreachable about ours", error_about(3, 0, 0x1234, 7), e, true, icmp::kDestNetUnreachable},
        {"time exceeded about ours", error_about(11, 0, 0x1234, 7), e, true, icmp::kTtlExpiredTransit},
        {"unreachable about another probe", error_about(3, 1, 0x1234, 8), e, false, 0},
        {"truncated", {0, 0, 0x12, 0x34}, e, false, 0},
    };
    for (const auto& c : cases) {
        auto r = icmp::classify_message(c.message, c.expected);
        EXPECT_EQ(r.ours, c.ours) << c.what;
        // The status means nothing for a message that is not ours, so those rows leave it
        // unchecked.
        if (r.ours) {
            EXPECT_EQ(r.status, c.status) << c.what;
        }
    }
}

TEST(ReplyMatching, RoundTripFromTheKernelsStampsWhereTheyFit) {
    constexpr std::int64_t kSent = 1'700'000'000'000'000'000;
    struct Case {
        const char* name;
        // Both stamps are in nanoseconds and 0 means there is none. The stamps win over the
        // measured time when their difference is plausible: 13'999'999 ns gives 13 ms although 15
        // was measured. A missing stamp, a negative difference or a jump of an hour falls back to
        // the measured value.
        std::int64_t sent, received;
        std::uint32_t measured, ms;
    };
    const Case cases[] = {
        {"stamps of a reply read 22 ms late", kSent, kSent + 400'000, 22, 0},
        {"whole milliseconds, cut", kSent, kSent + 13'999'999, 15, 13},
        {"no receive stamp", kSent, 0, 7, 7},
        {"no send stamp", 0, kSent, 7, 7},
        {"wall clock set back", kSent, kSent - 5'000'000, 3, 3},
        {"wall clock set forward", kSent, kSent + 3'600'000'000'000, 3, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(icmp::round_trip_ms(c.sent, c.received, c.measured), c.ms) << c.name;
}

TEST(ReplyMatching, IpHeaderAndChecksum) {
    std::vector<std::uint8_t> packet(24, 0);
    packet[0] = 0x46;  // 24-byte header with options
    packet.push_back(0);
    EXPECT_EQ(icmp::strip_ip_header(packet).size(), 1u);
    // A first byte of 0x45 announces 20 header bytes but only 10 are there, so the result is empty
    // rather than a read past the end.
    EXPECT_TRUE(icmp::strip_ip_header(std::vector<std::uint8_t>(10, 0x45)).empty());
    std::vector<std::uint8_t> m = echo(8, 0, 1, 1);
    std::uint16_t sum = icmp::checksum(m);
    // Once the sum is stored high byte first, summing the whole message gives 0, the usual check
    // on a received one. The message has 13 bytes, so the odd last byte is covered too.
    m[2] = sum >> 8;
    m[3] = sum & 0xFF;
    EXPECT_EQ(icmp::checksum(m), 0);
}

// The probe loop against a scripted echo service.
namespace {

// The front entry of the script answers each call and is not removed, so one entry serves many
// passes. A test that reaches send_echo must have filled the script, since front() on an empty
// deque is undefined.
struct ScriptedIcmp final : icmp::Api {
    struct Reply {
        bool handle = true;
        std::uint32_t count = 1;
        std::uint32_t address = 0;  // 0: the destination itself
        std::uint32_t status = 0;
        std::uint32_t ms = 0;
    };
    std::deque<Reply> script;
    std::vector<std::uint32_t> destinations;
    int open = 0, closed = 0;
    std::uint32_t timeout = 0;
    std::size_t data_size = 0, reply_size = 0;

    icmp::Handle create_file() override {
        if (!script.empty() && !script.front().handle) return icmp::kInvalidHandle;
        return ++open;
    }
    std::uint32_t send_echo(icmp::Handle, std::uint32_t dest, std::span<const std::uint8_t> data,
                            std::span<std::uint8_t> reply, std::uint32_t timeout_ms) override {
        destinations.push_back(dest);
        timeout = timeout_ms;
        data_size = data.size();
        reply_size = reply.size();
        Reply r = script.front();
        icmp::EchoReply rec{r.address ? r.address : dest, r.status, r.ms};
        // The record is written even when the count is 0, so a caller that ignored the count would
        // find a plausible answer in the buffer.
        std::memcpy(reply.data(), &rec, sizeof rec);
        return r.count;
    }
    void close_handle(icmp::Handle) override { ++closed; }
};

// Copies the octets as they lie in memory, which keeps network byte order on a host of either
// endianness.
std::uint32_t wire(const Ipv4& a) {
    std::uint32_t v;
    std::memcpy(&v, a.octets.data(), 4);
    return v;
}

}  // namespace

TEST(PingPass, AnsweredOnlyFromTheEndpointWithSuccess) {
    struct Case {
        const char* what;
        ScriptedIcmp::Reply reply;
        std::optional<std::uint32_t> ms;
    } cases[] = {
        {"answer", {true, 1, 0, 0, 12}, 12},
        {"0 ms", {true, 1, 0, 0, 0}, 0},
        {"no handle", {false, 1, 0, 0, 5}, none},
        {"no reply", {true, 0, 0, 0, 5}, none},
        {"a router's message", {true, 1, wire(Ipv4{{10, 0, 0, 254}}), 11003, 5}, none},
        {"error status from the endpoint", {true, 1, 0, 11050, 5}, none},
    };
    for (const auto& c : cases) {
        State state("", default_config());
        state.settings.lock()->endpoint = kEndpoint;
        ScriptedIcmp api;
        api.script = {c.reply};
        PingLoop loop;
        ping_pass(loop, state, api);
        PingStats s = *state.ping.lock();
        EXPECT_EQ(s.ms, c.ms) << c.what;
        // A probe whose handle could not be opened still counts as sent.
        EXPECT_EQ(s.sent, 1u) << c.what;
        EXPECT_EQ(api.open, api.closed) << c.what;  // a handle per echo, closed at once
        // Without a handle nothing is sent, and at(0) on the empty list would throw.
        if (c.reply.handle) {
            EXPECT_EQ(api.destinations.at(0), wire(kEndpoint));
            EXPECT_EQ(api.timeout, 850u);
            EXPECT_EQ(api.data_size, 5u);
            EXPECT_EQ(api.reply_size, 512u);
        }
    }
}

TEST(PingPass, HistoryRestartsOnEndpointChangeOnly) {
    State state("", default_config());
    state.settings.lock()->endpoint = kEndpoint;
    ScriptedIcmp api;
    api.script = {{true, 1, 0, 0, 10}};
    PingLoop loop;
    // Five passes more than the history holds, so the sent figure stays at 60.
    for (int i = 0; i < 65; ++i) ping_pass(loop, state, api);
    EXPECT_EQ(state.ping.lock()->sent, 60u);

    // Changed and changed back before the next probe: the same endpoint, history continues.
    state.settings.lock()->endpoint = Ipv4{{10, 0, 0, 2}};
    state.settings.lock()->endpoint = kEndpoint;
    *state.ping.lock() = PingStats{};  // what configure writes
    // The published figures were just cleared, yet 60 comes back: the history lives in the loop,
    // and the pass compares endpoints only when it runs.
    ping_pass(loop, state, api);
    EXPECT_EQ(state.ping.lock()->sent, 60u);
    EXPECT_EQ(state.ping.lock()->endpoint, "10.0.0.1");

    state.settings.lock()->endpoint = Ipv4{{10, 0, 0, 2}};
    // A count of 0 makes the first probe to the new endpoint go unanswered, which gives 1 sent,
    // 100 percent loss and no times left over from the old endpoint.
    api.script = {{true, 0}};
    ping_pass(loop, state, api);
    PingStats s = *state.ping.lock();
    EXPECT_EQ(s.endpoint, "10.0.0.2");
    EXPECT_EQ(s.sent, 1u);
    EXPECT_EQ(s.loss, 100.0);
    EXPECT_EQ(s.ms, none);
    EXPECT_EQ(s.average, none);
    EXPECT_EQ(s.jitter, none);
}

TEST(PingLoop, StopsWhenQuitIsSet) {
    State state("", default_config());
    // Quit is set before the loop starts, so it has to be looked at ahead of the first probe.
    state.quit.store(true);
    ScriptedIcmp api;
    ping_loop(state, api);
    EXPECT_TRUE(api.destinations.empty());
    EXPECT_EQ(state.ping.lock()->sent, 0u);
}
