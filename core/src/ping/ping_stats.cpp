/*
 * Keeps recent probe results in a fixed ring and derives the published figures from it.
 * compute_ping_stats walks the ring once from oldest to newest, because jitter depends on the
 * order, and serialize_ping_stats writes the figures as one JSON object.
 */
#include "ping/ping_stats.hpp"

#include <charconv>

namespace orvel {

void ProbeHistory::drop_oldest() {
    if (size_ == 0) return;
    start_ = (start_ + 1) % kCapacity;
    --size_;
}

void ProbeHistory::push(ProbeResult r) {
    if (full()) drop_oldest();
    // The next free slot follows the newest result and wraps around: with start_ 58 and size_ 5 it
    // is 63 % 60 = 3.
    slots_[(start_ + size_) % kCapacity] = r;
    ++size_;
}

namespace {

// Dotted decimal without a temporary string.
void write_dotted(std::string& out, const Ipv4& a) {
    out.clear();
    // An octet has at most three digits, so to_chars always has room.
    char buf[4];
    for (std::size_t i = 0; i < a.octets.size(); ++i) {
        if (i) out.push_back('.');
        auto res = std::to_chars(buf, buf + sizeof buf, a.octets[i]);
        out.append(buf, res.ptr);
    }
}

}  // namespace

// Results 10, none, 14, 11 give a loss of 25 percent, an average of 35 / 3 and a jitter of (4 + 3)
// / 2 = 3.5, the 14 being compared with the 10 across the gap.
void compute_ping_stats(const ProbeHistory& history, const Ipv4& endpoint, PingStats& out) {
    const std::size_t sent = history.size();
    std::uint64_t answered = 0;
    std::uint64_t sum = 0;
    std::uint64_t jitter_sum = 0;
    std::optional<std::uint32_t> previous;
    for (std::size_t i = 0; i < sent; ++i) {
        const ProbeResult& r = history[i];
        if (!r) continue;  // unanswered probes neither add a difference nor break the chain
        ++answered;
        sum += *r;
        // The values are unsigned, so the smaller is taken from the larger to avoid wrapping.
        if (previous) jitter_sum += *r > *previous ? *r - *previous : *previous - *r;
        previous = *r;
    }
    write_dotted(out.endpoint, endpoint);
    out.ms = sent ? history[sent - 1] : std::nullopt;
    out.loss = sent ? std::optional<double>(static_cast<double>(sent - answered) * 100.0 / static_cast<double>(sent))
                    : std::nullopt;
    out.average = answered >= 1 ? std::optional<double>(static_cast<double>(sum) / static_cast<double>(answered))
                                : std::nullopt;
    out.jitter = answered >= 2
                     ? std::optional<double>(static_cast<double>(jitter_sum) / static_cast<double>(answered - 1))
                     : std::nullopt;
    out.sent = sent;
}

void serialize_ping_stats(const PingStats& s, json::Writer& w) {
    w.begin_object();
    w.field("endpoint", std::string_view(s.endpoint));
    w.field("ms", s.ms);
    w.field("average", s.average);
    w.field("jitter", s.jitter);
    w.field("loss", s.loss);
    w.field("sent", s.sent);
    w.end_object();
}

}  // namespace orvel
