/*
 * Replays damage reports, Present completions and server events into the tracker and checks which
 * reports survive as rows. A report is held for a while, because a completion or a server event
 * that comes shortly after may take it back. The table test turns steps into calls and collects
 * the rows; the two tests after it check the timing itself, that is, when something is due and
 * when a quiet window may report again.
 */
#include "window_updates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel::frametool {
namespace {

// One step of a window's life as the tool sees it, at a time in milliseconds, with the sequence
// number that its event carried.
struct Step {
    enum Kind { Damage, Present, Destroyed, ByServer, Expose } kind;
    std::uint32_t window;
    std::uint64_t ms;
    // Matters only to the cases about the server's own damage; elsewhere the steps leave it at 0.
    std::uint16_t sequence = 0;
};

struct Row {
    std::uint32_t window;
    std::uint64_t arrived_ms;
    // 0 marks an update with none before it to be timed from.
    double ms_between;
    bool operator==(const Row&) const = default;
};

// Runs the steps, taking the ready updates after each one, then everything at the end.
std::vector<Row> rows_of(const std::vector<Step>& steps) {
    WindowUpdates updates;
    std::vector<DamageUpdate> out;
    for (const Step& s : steps) {
        // Steps are written in milliseconds, while the tracker counts in microseconds.
        const std::uint64_t us = s.ms * 1000;
        if (s.kind == Step::Damage) updates.damaged(s.window, us, s.sequence);
        if (s.kind == Step::Present) updates.presented(s.window, us);
        if (s.kind == Step::Destroyed) updates.forget(s.window);
        if (s.kind == Step::ByServer) updates.server_damages(s.window, us, s.sequence);
        if (s.kind == Step::Expose) updates.exposed(s.window, s.sequence);
        // Taken after the event, so a completion can still remove a held update at its own moment.
        // What has been handed out here can no longer be taken back by later steps.
        updates.take_ready(us, out);
    }
    // The flag releases what is still held whatever its age, so the time of 0 makes no difference.
    updates.take_ready(0, out, true);
    std::vector<Row> rows;
    for (const auto& u : out) rows.push_back(Row{u.window, u.arrived_us / 1000, u.ms_between});
    return rows;
}

// In the case of presenting again, the damage at 2500 comes 1500 ms after the completion at 1000,
// so the window counts as drawing without Present and 2500 and 2516 give rows. The update of 2700
// is still held when the completion at 2710 removes it, and 2716 lies within a second of that
// completion.
TEST(WindowUpdates, WhichUpdatesGiveRows) {
    using enum Step::Kind;
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::vector<Row> rows;
    };
    // In the server damage cases a dropped report does not become the start of the next interval.
    // With reports at 1000, 1010 and 1030, where the middle one carries the marked number 8, the
    // last row is timed 30 ms from 1000, not 20 from 1010. A mark also runs out: set at 1000, it
    // no longer matches a report at 2001 with the same number.
    const Case cases[] = {
        {"each update of a window that never presents, timed from the one before",
         {{Damage, 1, 1000}, {Damage, 1, 1016}, {Damage, 1, 1040}},
         {{1, 1000, 0}, {1, 1016, 16}, {1, 1040, 24}}},
        {"each window's first update has no time before it",
         {{Damage, 1, 1000}, {Damage, 2, 5000}},
         {{1, 1000, 0}, {2, 5000, 0}}},
        {"a Present's own damage, arriving before its completion, is taken back",
         {{Damage, 1, 1000}, {Present, 1, 1010}, {Damage, 1, 1016}, {Present, 1, 1026}},
         {}},
        {"damage within a second of a completion is a Present's own",
         {{Present, 1, 1000}, {Damage, 1, 1500}, {Damage, 1, 1999}},
         {}},
        {"a second without completions while it draws makes a Present window a damage window again",
         {{Damage, 1, 1000}, {Present, 1, 1000}, {Damage, 1, 3000}, {Damage, 1, 3016}},
         {{1, 3000, 0}, {1, 3016, 16}}},
        {"presenting again counts each frame once, from its first completion",
         {{Present, 1, 1000}, {Damage, 1, 2500}, {Damage, 1, 2516}, {Damage, 1, 2700}, {Present, 1, 2710},
          {Damage, 1, 2716}, {Present, 1, 2726}},
         {{1, 2500, 0}, {1, 2516, 16}}},
        {"updates already given stay; the switch is per window",
         {{Damage, 1, 1000}, {Damage, 2, 1000}, {Damage, 1, 1200}, {Present, 1, 1210}, {Damage, 2, 1300}},
         {{1, 1000, 0}, {2, 1000, 0}, {2, 1300, 300}}},
        {"a destroyed window's id may come back for a window that does not present",
         {{Present, 1, 1000}, {Destroyed, 1, 2000}, {Damage, 1, 2100}, {Damage, 1, 2120}},
         {{1, 2100, 0}, {1, 2120, 20}}},
        {"updates of a window destroyed while they were held still count",
         {{Damage, 1, 1000}, {Damage, 1, 1020}, {Destroyed, 1, 1030}},
         {{1, 1000, 0}, {1, 1020, 20}}},
        {"damage reported with the number of a request in which the server damages the window is the server's",
         {{Damage, 1, 1000, 7}, {ByServer, 1, 1010, 8}, {Damage, 1, 1010, 8}, {Damage, 1, 1030, 9}},
         {{1, 1000, 0}, {1, 1030, 30}}},
        {"a report after one of our requests came between is the program's",
         {{ByServer, 1, 1000, 8}, {Damage, 1, 1016, 9}, {Damage, 1, 1032, 10}},
         {{1, 1016, 0}, {1, 1032, 16}}},
        {"the mark is taken by the window's next report only",
         {{ByServer, 1, 1000, 8}, {Damage, 1, 1000, 8}, {Damage, 1, 1016, 8}},
         {{1, 1016, 0}}},
        {"only the windows named are marked",
         {{ByServer, 1, 1000, 8}, {Damage, 2, 1000, 8}, {Damage, 1, 1000, 8}},
         {{2, 1000, 0}}},
        {"a stale mark is no longer matched",
         {{ByServer, 1, 1000, 8}, {Damage, 1, 2001, 8}},
         {{1, 2001, 0}}},
        {"an update held from just before the server's damage, with its number, is taken back",
         {{Damage, 1, 1000, 7}, {Damage, 1, 1016, 8}, {ByServer, 1, 1017, 8}, {Damage, 1, 1032, 9}},
         {{1, 1000, 0}, {1, 1032, 32}}},
        {"the background painting before an exposure is the server's",
         {{Damage, 1, 1000, 7}, {Damage, 1, 1016, 8}, {Expose, 1, 1016, 8}, {Damage, 1, 1032, 9}},
         {{1, 1000, 0}, {1, 1032, 32}}},
        {"an exposure after one of our requests came between takes nothing back",
         {{Damage, 1, 1000, 7}, {Expose, 1, 1001, 8}, {Expose, 2, 1001, 7}},
         {{1, 1000, 0}}},
    };
    for (const auto& c : cases) {
        const auto rows = rows_of(c.steps);
        // Ends the test on a different count, since the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(rows.size(), c.rows.size()) << c.name;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].window, c.rows[i].window) << c.name;
            EXPECT_EQ(rows[i].arrived_ms, c.rows[i].arrived_ms) << c.name;
            EXPECT_DOUBLE_EQ(rows[i].ms_between, c.rows[i].ms_between) << c.name;
        }
    }
}

TEST(WindowUpdates, AnUpdateIsHeldUntilAPresentCouldNoLongerTakeItBack) {
    WindowUpdates updates;
    std::vector<DamageUpdate> out;
    EXPECT_EQ(updates.next_due_us(), std::nullopt);
    // True tells the caller to subtract the damage so that the window can report again.
    EXPECT_TRUE(updates.damaged(1, 1'000'000, 0));
    EXPECT_TRUE(updates.damaged(2, 1'030'000, 0));
    // With two updates held, the earlier one sets the time to wake up.
    EXPECT_EQ(updates.next_due_us(), 1'000'000 + kDamageHoldUs);
    // One microsecond short gives nothing, and the exact moment releases the update. Window 2 came
    // 30 ms later and is still held after that.
    updates.take_ready(1'000'000 + kDamageHoldUs - 1, out);
    EXPECT_TRUE(out.empty());
    updates.take_ready(1'000'000 + kDamageHoldUs, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].window, 1u);
    EXPECT_EQ(updates.next_due_us(), 1'030'000 + kDamageHoldUs);

    // A completion makes the window a Present window, once; its held update goes.
    EXPECT_TRUE(updates.presented(2, 1'040'000));
    EXPECT_FALSE(updates.presented(2, 1'050'000));
    EXPECT_TRUE(updates.is_present(2));
    // The held update of window 2 is gone, and the window has no damage left unsubtracted, so
    // there is nothing to wake up for.
    EXPECT_EQ(updates.next_due_us(), std::nullopt);
}

TEST(WindowUpdates, APresentWindowsDamageIsLeftUntilItHasBeenQuietForASecond) {
    WindowUpdates updates;
    std::vector<std::uint32_t> rearmed;
    updates.presented(1, 1'000'000);
    // Its own damage is left unsubtracted, so that it reports nothing while the window presents.
    EXPECT_FALSE(updates.damaged(1, 1'000'100, 0));
    updates.presented(1, 1'016'000);
    // The quiet second runs from the latest completion, at 1016 ms, not from the first one or from
    // the damage report. Something is due here, unlike in the test above, because this window has
    // damage that was left unsubtracted.
    EXPECT_EQ(updates.next_due_us(), 1'016'000 + kPresentQuietUs);
    updates.take_rearmed(1'016'000 + kPresentQuietUs - 1, rearmed);
    EXPECT_TRUE(rearmed.empty());
    updates.take_rearmed(1'016'000 + kPresentQuietUs, rearmed);
    // The caller has to subtract the damage of the windows listed here; until then they would
    // report nothing more. The window is handed out once, so nothing is due afterwards.
    EXPECT_EQ(rearmed, std::vector<std::uint32_t>{1});
    EXPECT_EQ(updates.next_due_us(), std::nullopt);
    // Subtracted then, its next report is drawing without Present.
    EXPECT_TRUE(updates.damaged(1, 1'016'000 + kPresentQuietUs + 5'000, 0));
    // That report, more than a second after the last completion, turns the window back into a
    // damage window.
    EXPECT_FALSE(updates.is_present(1));
    // The report is held like that of any damage window, since a completion could still follow and
    // take it back.
    EXPECT_EQ(updates.next_due_us(), 1'016'000 + kPresentQuietUs + 5'000 + kDamageHoldUs);
}

}  // namespace
}  // namespace orvel::frametool
