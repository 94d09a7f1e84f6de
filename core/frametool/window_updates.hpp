// Which drawing of a process's windows gives CSV rows. A window's Present completions are its
// frames. A window that has never completed a Present gives one row per damage update instead;
// its first Present completion makes it a Present window for good, so that a presenting window,
// which each Present also damages, is never counted twice.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvel::frametool {

// A damage update is held this long before it becomes a row: a Present damages its window
// before its completion arrives (a flip completes at the next vertical blank), and the first
// completion takes back the damage rows of the window that are still held.
inline constexpr std::uint64_t kDamageHoldUs = 100'000;

struct DamageUpdate {
    std::uint32_t window = 0;
    std::uint64_t arrived_us = 0;  // the tool's monotonic clock when the update arrived
    double ms_between = 0;         // since the window's previous update, 0 for its first
};

class WindowUpdates {
public:
    // A damage update of `window` that arrived at `arrived_us`. False for a Present window,
    // whose damage gives no row.
    bool damaged(std::uint32_t window, std::uint64_t arrived_us);
    // A Present completion on `window`. True the first time, when the window becomes a Present
    // window and its held damage updates are dropped.
    bool presented(std::uint32_t window);
    bool is_present(std::uint32_t window) const { return present_.contains(window); }
    // The window was destroyed (its id may come back for another window).
    void forget(std::uint32_t window);

    // Appends to `out` the held updates that arrived at least kDamageHoldUs before `now_us`
    // (all of them with `all`), oldest first.
    void take_ready(std::uint64_t now_us, std::vector<DamageUpdate>& out, bool all = false);
    // When the oldest held update becomes ready.
    std::optional<std::uint64_t> next_ready_us() const;

private:
    std::unordered_set<std::uint32_t> present_;
    std::unordered_map<std::uint32_t, std::uint64_t> last_update_us_;
    std::vector<DamageUpdate> held_;  // in arrival order
};

}  // namespace orvel::frametool
