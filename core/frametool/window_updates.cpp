#include "window_updates.hpp"

#include <algorithm>

namespace orvel::frametool {

bool WindowUpdates::damaged(std::uint32_t window, std::uint64_t arrived_us) {
    if (present_.contains(window)) return false;
    auto [it, first] = last_update_us_.try_emplace(window, arrived_us);
    const double ms = first || arrived_us < it->second ? 0.0 : static_cast<double>(arrived_us - it->second) / 1000.0;
    it->second = arrived_us;
    held_.push_back(DamageUpdate{window, arrived_us, ms});
    return true;
}

bool WindowUpdates::presented(std::uint32_t window) {
    if (!present_.insert(window).second) return false;
    last_update_us_.erase(window);
    std::erase_if(held_, [window](const DamageUpdate& u) { return u.window == window; });
    return true;
}

void WindowUpdates::forget(std::uint32_t window) {
    present_.erase(window);
    last_update_us_.erase(window);
    // Its held updates were drawn while it lived: they stay.
}

void WindowUpdates::take_ready(std::uint64_t now_us, std::vector<DamageUpdate>& out, bool all) {
    const auto ready = [&](const DamageUpdate& u) { return all || u.arrived_us + kDamageHoldUs <= now_us; };
    const auto end = std::find_if_not(held_.begin(), held_.end(), ready);
    out.insert(out.end(), held_.begin(), end);
    held_.erase(held_.begin(), end);
}

std::optional<std::uint64_t> WindowUpdates::next_ready_us() const {
    if (held_.empty()) return std::nullopt;
    return held_.front().arrived_us + kDamageHoldUs;
}

}  // namespace orvel::frametool
