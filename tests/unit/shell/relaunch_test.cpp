#include <gtest/gtest.h>

#include "shell/relaunch.hpp"

namespace orvel::shell {
namespace {

TEST(Relaunch, KnowsWebKitsLaunchAbort) {
    EXPECT_TRUE(is_web_launch_abort(
        "readPIDFromPeer: Unexpected short read from PID socket. (This usually means the auxiliary "
        "process crashed immediately. Investigate that instead!)"));
    EXPECT_TRUE(is_web_launch_abort("readPIDFromPeer: No pid returned on PID socket"));
    EXPECT_FALSE(is_web_launch_abort("Unable to spawn a new child process: no such file"));
    EXPECT_FALSE(is_web_launch_abort(""));
}

struct RelaunchCase {
    const char* name;
    const char* previous;
    std::int64_t now;
    std::optional<std::string> expected;
};

class RelaunchTable : public testing::TestWithParam<RelaunchCase> {};

TEST_P(RelaunchTable, CountsRelaunchesWithinAMinute) {
    EXPECT_EQ(next_relaunch(GetParam().previous, GetParam().now), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, RelaunchTable, testing::Values(
    RelaunchCase{"first", "", 1000, "1000 1"},
    RelaunchCase{"second", "1000 1", 1010, "1000 2"},
    RelaunchCase{"last_allowed", "1000 4", 1059, "1000 5"},
    RelaunchCase{"budget_spent", "1000 5", 1059, std::nullopt},
    RelaunchCase{"a_minute_later_starts_again", "1000 5", 1060, "1060 1"},
    RelaunchCase{"clock_went_back", "1000 5", 900, "900 1"},
    RelaunchCase{"garbage", "soon 3", 1000, "1000 1"},
    RelaunchCase{"trailing_text", "1000 5x", 1001, "1001 1"},
    RelaunchCase{"zero_count", "1000 0", 1001, "1001 1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvel::shell
