/*
 * Decides for each window which damage reports may become rows, and holds those back long enough
 * to be withdrawn. A report enters through damaged, which leaves it pending, discounts it or
 * queues it in held_; server_damages, exposed and presented can still pull it out before
 * take_ready hands it on. held_ has to stay in arrival order, because take_ready and next_due_us
 * judge it from the front.
 */
#include "window_updates.hpp"

#include <algorithm>

namespace orvel::frametool {

bool WindowUpdates::damaged(std::uint32_t window, std::uint64_t arrived_us, std::uint16_t sequence) {
    Window& w = windows_[window];
    // The sequence number has only 16 bits and comes round again, so the mark must also be recent.
    // Testing arrived_us >= w.server_us first keeps the unsigned subtraction from wrapping.
    const bool by_server =
        w.server_sequence == sequence && arrived_us >= w.server_us && arrived_us - w.server_us <= kServerMarkUs;
    w.server_sequence.reset();
    if (w.present) {
        if (arrived_us < w.last_completion_us + kPresentQuietUs) {
            w.damage_left = true;
            return false;
        }
        // Quiet for a second and drawing: it draws without Present now.
        w.present = false;
        w.damage_left = false;
    }
    // The damage still has to be subtracted, but last_update_us stays as it was, so the next
    // interval runs from the window's last counted update.
    if (by_server) return true;
    const std::optional<std::uint64_t> previous = w.last_update_us;
    const double ms = !previous || arrived_us < *previous ? 0.0 : static_cast<double>(arrived_us - *previous) / 1000.0;
    w.last_update_us = arrived_us;
    held_.push_back(DamageUpdate{window, arrived_us, ms, sequence, previous});
    return true;
}

void WindowUpdates::server_damages(std::uint32_t window, std::uint64_t arrived_us, std::uint16_t sequence) {
    take_back(window, sequence);
    Window& w = windows_[window];
    w.server_sequence = sequence;
    w.server_us = arrived_us;
}

void WindowUpdates::exposed(std::uint32_t window, std::uint16_t sequence) { take_back(window, sequence); }

// Only the window's newest held update is compared, and last_update_us goes back to the one before
// it. With updates at 100'000 and 116'000, withdrawing the second makes one at 132'000 count 32
// ms, not 16.
void WindowUpdates::take_back(std::uint32_t window, std::uint16_t sequence) {
    const auto of_window = [window](const DamageUpdate& u) { return u.window == window; };
    const auto newest = std::find_if(held_.rbegin(), held_.rend(), of_window);
    if (newest == held_.rend() || newest->sequence != sequence) return;
    if (const auto it = windows_.find(window); it != windows_.end()) it->second.last_update_us = newest->previous_us;
    held_.erase(std::next(newest).base());
}

bool WindowUpdates::presented(std::uint32_t window, std::uint64_t arrived_us) {
    Window& w = windows_[window];
    w.last_completion_us = arrived_us;
    if (w.present) return false;
    w.present = true;
    w.damage_left = false;
    w.last_update_us.reset();
    std::erase_if(held_, [window](const DamageUpdate& u) { return u.window == window; });
    return true;
}

bool WindowUpdates::is_present(std::uint32_t window) const {
    const auto it = windows_.find(window);
    return it != windows_.end() && it->second.present;
}

void WindowUpdates::forget(std::uint32_t window) {
    // Its held updates were drawn while it lived: they stay.
    windows_.erase(window);
}

void WindowUpdates::take_ready(std::uint64_t now_us, std::vector<DamageUpdate>& out, bool all) {
    const auto ready = [&](const DamageUpdate& u) { return all || u.arrived_us + kDamageHoldUs <= now_us; };
    const auto end = std::find_if_not(held_.begin(), held_.end(), ready);
    out.insert(out.end(), held_.begin(), end);
    held_.erase(held_.begin(), end);
}

// present stays set here: once the damage is subtracted, the next report finds the window quiet in
// damaged and turns it back, unless a completion comes first.
void WindowUpdates::take_rearmed(std::uint64_t now_us, std::vector<std::uint32_t>& out) {
    for (auto& [window, w] : windows_) {
        if (w.damage_left && w.last_completion_us + kPresentQuietUs <= now_us) {
            w.damage_left = false;
            out.push_back(window);
        }
    }
}

std::optional<std::uint64_t> WindowUpdates::next_due_us() const {
    std::optional<std::uint64_t> due;
    if (!held_.empty()) due = held_.front().arrived_us + kDamageHoldUs;
    for (const auto& [window, w] : windows_) {
        if (w.damage_left) due = std::min(due.value_or(UINT64_MAX), w.last_completion_us + kPresentQuietUs);
    }
    return due;
}

}  // namespace orvel::frametool
