#include "shell/relaunch.hpp"

#include <charconv>

namespace orvel::shell {

bool is_web_launch_abort(std::string_view message) { return message.starts_with("readPIDFromPeer:"); }

namespace {

// The relaunches of `text` that lie within the window ending at `now`; none when any part of
// it is not a number. Times after `now` are dropped: the clock went back, so they tell nothing.
std::optional<std::vector<std::int64_t>> recent_relaunches(std::string_view text, std::int64_t now) {
    std::vector<std::int64_t> recent;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        std::int64_t when = 0;
        auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), when);
        if (ec != std::errc{} || (end != text.data() + text.size() && *end != ' ')) return std::nullopt;
        if (when <= now && now - when < kRelaunchWindowSeconds) recent.push_back(when);
        at = static_cast<std::size_t>(end - text.data());
    }
    return recent;
}

}  // namespace

std::optional<std::string> next_relaunch(std::string_view previous, std::int64_t now) {
    const auto recent = recent_relaunches(previous, now).value_or(std::vector<std::int64_t>{});
    if (recent.size() >= static_cast<std::size_t>(kRelaunchLimit)) return std::nullopt;
    std::string out;
    for (std::int64_t when : recent) out += std::to_string(when) + ' ';
    return out + std::to_string(now);
}

std::vector<std::string> environment_with(const char* const* environment, std::string_view name,
                                          std::string_view value) {
    std::vector<std::string> out;
    for (; environment && *environment; ++environment) {
        const std::string_view entry(*environment);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') continue;
        out.emplace_back(entry);
    }
    out.push_back(std::string(name) + '=' + std::string(value));
    return out;
}

}  // namespace orvel::shell
