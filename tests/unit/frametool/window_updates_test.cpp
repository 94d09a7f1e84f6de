#include "window_updates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel::frametool {
namespace {

// One step of a window's life as the tool sees it, at a time in milliseconds.
struct Step {
    enum Kind { Damage, Present, Destroyed } kind;
    std::uint32_t window;
    std::uint64_t ms;
};

struct Row {
    std::uint32_t window;
    std::uint64_t arrived_ms;
    double ms_between;
    bool operator==(const Row&) const = default;
};

// Runs the steps, taking the ready updates after each one, then everything at the end.
std::vector<Row> rows_of(const std::vector<Step>& steps) {
    WindowUpdates updates;
    std::vector<DamageUpdate> out;
    for (const Step& s : steps) {
        const std::uint64_t us = s.ms * 1000;
        if (s.kind == Step::Damage) updates.damaged(s.window, us);
        if (s.kind == Step::Present) updates.presented(s.window);
        if (s.kind == Step::Destroyed) updates.forget(s.window);
        updates.take_ready(us, out);
    }
    updates.take_ready(0, out, true);
    std::vector<Row> rows;
    for (const auto& u : out) rows.push_back(Row{u.window, u.arrived_us / 1000, u.ms_between});
    return rows;
}

TEST(WindowUpdates, WhichUpdatesGiveRows) {
    using enum Step::Kind;
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::vector<Row> rows;
    };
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
        {"a Present window stays one when it stops presenting",
         {{Damage, 1, 1000}, {Present, 1, 1000}, {Damage, 1, 3000}, {Damage, 1, 3016}},
         {}},
        {"updates already given stay; the switch is per window",
         {{Damage, 1, 1000}, {Damage, 2, 1000}, {Damage, 1, 1200}, {Present, 1, 1210}, {Damage, 2, 1300}},
         {{1, 1000, 0}, {2, 1000, 0}, {2, 1300, 300}}},
        {"a destroyed window's id may come back for a window that does not present",
         {{Present, 1, 1000}, {Destroyed, 1, 2000}, {Damage, 1, 2100}, {Damage, 1, 2120}},
         {{1, 2100, 0}, {1, 2120, 20}}},
        {"updates of a window destroyed while they were held still count",
         {{Damage, 1, 1000}, {Damage, 1, 1020}, {Destroyed, 1, 1030}},
         {{1, 1000, 0}, {1, 1020, 20}}},
    };
    for (const auto& c : cases) {
        const auto rows = rows_of(c.steps);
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
    EXPECT_EQ(updates.next_ready_us(), std::nullopt);
    EXPECT_TRUE(updates.damaged(1, 1'000'000));
    EXPECT_TRUE(updates.damaged(2, 1'030'000));
    EXPECT_EQ(updates.next_ready_us(), 1'000'000 + kDamageHoldUs);
    updates.take_ready(1'000'000 + kDamageHoldUs - 1, out);
    EXPECT_TRUE(out.empty());
    updates.take_ready(1'000'000 + kDamageHoldUs, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].window, 1u);
    EXPECT_EQ(updates.next_ready_us(), 1'030'000 + kDamageHoldUs);

    // The first completion makes the window a Present window, once.
    EXPECT_TRUE(updates.presented(2));
    EXPECT_FALSE(updates.presented(2));
    EXPECT_TRUE(updates.is_present(2));
    EXPECT_FALSE(updates.damaged(2, 1'100'000));
    EXPECT_EQ(updates.next_ready_us(), std::nullopt);
}

}  // namespace
}  // namespace orvel::frametool
