#include "shell/relaunch.hpp"

#include <charconv>

namespace orvel::shell {

bool is_web_launch_abort(std::string_view message) { return message.starts_with("readPIDFromPeer:"); }

namespace {

struct Relaunches {
    std::int64_t first = 0;
    int count = 0;
};

std::optional<Relaunches> parse(std::string_view text) {
    Relaunches r;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, r.first);
    if (ec != std::errc{} || p == end || *p != ' ') return std::nullopt;
    auto [q, ec2] = std::from_chars(p + 1, end, r.count);
    if (ec2 != std::errc{} || q != end || r.count < 1) return std::nullopt;
    return r;
}

}  // namespace

std::optional<std::string> next_relaunch(std::string_view previous, std::int64_t now) {
    auto r = parse(previous);
    if (!r || now - r->first >= kRelaunchWindowSeconds || now < r->first) r = Relaunches{now, 0};
    if (r->count >= kRelaunchLimit) return std::nullopt;
    return std::to_string(r->first) + " " + std::to_string(r->count + 1);
}

}  // namespace orvel::shell
