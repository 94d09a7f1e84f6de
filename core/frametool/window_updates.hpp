// Which drawing of a process's windows gives CSV rows. A window's Present completions are its
// frames. A window that does not present gives one row per damage update instead. Its first
// Present completion makes it a Present window, so that a presenting window, which each Present
// also damages, is never counted twice; a second without completions while it draws makes it a
// damage window again. Damage that the server itself makes when it configures or exposes a
// window (copying it to its new place, painting its background) is no frame of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orvel::frametool {

// A damage update is held this long before it becomes a row: a Present damages its window
// before its completion arrives (a flip completes at the next vertical blank, within 34 ms at
// 30 Hz), and the first completion takes back the damage rows of the window that are still held.
inline constexpr std::uint64_t kDamageHoldUs = 40'000;
// A Present window that draws this long after its last completion draws without Present.
inline constexpr std::uint64_t kPresentQuietUs = 1'000'000;
// The server's own damage arrives right behind the event of its request; a mark older than
// this is stale.
inline constexpr std::uint64_t kServerMarkUs = 1'000'000;

struct DamageUpdate {
    std::uint32_t window = 0;
    std::uint64_t arrived_us = 0;  // the tool's monotonic clock when the update arrived
    double ms_between = 0;         // since the window's previous update, 0 for its first
    std::uint16_t sequence = 0;    // of the report: the last of our requests the server had taken
    std::optional<std::uint64_t> previous_us;  // the window's previous update, if any
};

class WindowUpdates {
public:
    // A damage report of `window` that arrived at `arrived_us` with the sequence number `sequence`.
    // True when its damage is to be subtracted now; false when it is left (a Present window's own
    // damage, until `take_rearmed` names the window).
    bool damaged(std::uint32_t window, std::uint64_t arrived_us, std::uint16_t sequence);
    // The server damages `window` itself around an event numbered `sequence`: a configure, map
    // or unmap of the window, of a window it lies in or of one beside it (the server copies what
    // moved and paints what it uncovered, and a window manager rearranges a frame's parts just
    // before it resizes the frame), or our creation of the window's damage object (whose first
    // report is all that is visible). A report of the window with the same number is taken for
    // that damage, the newest held one or the next: no request of ours came between.
    void server_damages(std::uint32_t window, std::uint64_t arrived_us, std::uint16_t sequence);
    // The server exposed part of `window`, after painting its background there: the window's
    // newest held update, if it has the same number, was that painting.
    void exposed(std::uint32_t window, std::uint16_t sequence);
    // A Present completion on `window` at `arrived_us`. True when the window becomes a Present
    // window, which drops its held damage updates.
    bool presented(std::uint32_t window, std::uint64_t arrived_us);
    bool is_present(std::uint32_t window) const;
    // The window was destroyed (its id may come back for another window).
    void forget(std::uint32_t window);

    // Appends to `out` the held updates that arrived at least kDamageHoldUs before `now_us`
    // (all of them with `all`), oldest first.
    void take_ready(std::uint64_t now_us, std::vector<DamageUpdate>& out, bool all = false);
    // Appends to `out` the Present windows whose left damage is to be subtracted at `now_us`:
    // quiet for kPresentQuietUs, so that their next drawing is reported.
    void take_rearmed(std::uint64_t now_us, std::vector<std::uint32_t>& out);
    bool holds_updates() const { return !held_.empty(); }
    // When the oldest held update becomes ready, or a left damage is to be subtracted.
    std::optional<std::uint64_t> next_due_us() const;

private:
    struct Window {
        bool present = false;
        bool damage_left = false;  // a Present window's reported damage, not subtracted
        std::uint64_t last_completion_us = 0;
        std::optional<std::uint64_t> last_update_us;
        std::optional<std::uint16_t> server_sequence;  // see server_damages
        std::uint64_t server_us = 0;
    };

    void take_back(std::uint32_t window, std::uint16_t sequence);

    std::unordered_map<std::uint32_t, Window> windows_;
    std::vector<DamageUpdate> held_;  // in arrival order
};

}  // namespace orvel::frametool
