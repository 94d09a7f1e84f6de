/*
 * Tests a limit on relaunches that is carried from one launch to the next as text.
 * is_web_launch_abort picks out the error messages that count, next_relaunch turns the previous
 * value and the current time into the next value or refuses, and environment_with puts a value
 * into an environment list. The value is a list of unix seconds separated by spaces, and what one
 * next_relaunch call returns is the input of the next.
 */
#include <gtest/gtest.h>

#include "shell/relaunch.hpp"

namespace orvel::shell {
namespace {

TEST(Relaunch, KnowsWebKitsLaunchAbort) {
    EXPECT_TRUE(is_web_launch_abort(
        "readPIDFromPeer: Unexpected short read from PID socket. (This usually means the auxiliary "
        "process crashed immediately. Investigate that instead!)"));
    EXPECT_TRUE(is_web_launch_abort("readPIDFromPeer: No pid returned on PID socket"));
    // Another failure to start a child process must not match, nor may an empty message.
    EXPECT_FALSE(is_web_launch_abort("Unable to spawn a new child process: no such file"));
    EXPECT_FALSE(is_web_launch_abort(""));
}

struct RelaunchCase {
    const char* name;
    const char* previous;
    std::int64_t now;
    // std::nullopt means that the relaunch is refused.
    std::optional<std::string> expected;
};

class RelaunchTable : public testing::TestWithParam<RelaunchCase> {};

TEST_P(RelaunchTable, KeepsTheRelaunchesOfTheLastMinute) {
    EXPECT_EQ(next_relaunch(GetParam().previous, GetParam().now), GetParam().expected);
}

// A time counts while it is less than 60 seconds old, and five counted times refuse the next. At
// 1059 the time 1000 is 59 seconds old, so five still count and the answer is nullopt; at 1060 it
// is 60 seconds old and drops out, leaving four plus the new one. Times later than now, as after
// the clock went back to 900, drop out too.
INSTANTIATE_TEST_SUITE_P(Table, RelaunchTable, testing::Values(
    RelaunchCase{"first", "", 1000, "1000"},
    RelaunchCase{"second", "1000", 1010, "1000 1010"},
    RelaunchCase{"fifth", "1000 1010 1020 1030", 1059, "1000 1010 1020 1030 1059"},
    RelaunchCase{"sixth_within_a_minute", "1000 1010 1020 1030 1040", 1059, std::nullopt},
    RelaunchCase{"the_oldest_leaves_the_minute", "1000 1010 1020 1030 1040", 1060, "1010 1020 1030 1040 1060"},
    RelaunchCase{"all_older_than_a_minute", "1000 1010 1020 1030 1040", 1200, "1200"},
    RelaunchCase{"five_in_one_second", "1000 1000 1000 1000 1000", 1000, std::nullopt},
    RelaunchCase{"clock_went_back", "1000 1010 1020 1030 1040", 900, "900"},
    RelaunchCase{"spaces_around", "  1000  1010 ", 1020, "1000 1010 1020"},
    // Values that are no such list count as no relaunch.
    RelaunchCase{"word", "soon", 1030, "1030"},
    RelaunchCase{"word_after_a_time", "1000 1010 1020 1025 soon", 1030, "1030"},
    RelaunchCase{"trailing_text", "1000 1010 1020 1025 1029x", 1030, "1030"},
    RelaunchCase{"commas", "1000,1010,1020,1025,1029", 1030, "1030"},
    RelaunchCase{"plus_sign", "+1029 1029 1029 1029 1029", 1030, "1030"},
    RelaunchCase{"lone_minus", "1029 1029 1029 1029 -", 1030, "1030"},
    RelaunchCase{"too_large", "1029 1029 1029 1029 99999999999999999999", 1030, "1030"}),
    [](const auto& info) { return std::string(info.param.name); });

struct AbortsCase {
    const char* name;
    std::vector<std::int64_t> aborts;  // unix seconds of each launch abort, in order
    int refused;  // the index of the first abort that ends Orvel, or -1 for none
};

class RelaunchMinute : public testing::TestWithParam<AbortsCase> {};

// Each abort relaunches with the value the last one gave, until one is refused.
TEST_P(RelaunchMinute, RefusesTheSixthAbortOfAnySixtySeconds) {
    std::string value;
    int refused = -1;
    for (std::size_t i = 0; i < GetParam().aborts.size() && refused < 0; ++i) {
        auto next = next_relaunch(value, GetParam().aborts[i]);
        if (next) {
            value = *next;
        } else {
            refused = static_cast<int>(i);
        }
    }
    EXPECT_EQ(refused, GetParam().refused);
}

// At a spacing of 12 seconds the time 1000 is 60 seconds old when 1060 arrives, so that abort
// finds four and passes. At 11 seconds the sixth abort, 1055, still finds all five before it, and
// index 5 is refused.
INSTANTIATE_TEST_SUITE_P(Table, RelaunchMinute, testing::Values(
    AbortsCase{"every_twelve_seconds", {1000, 1012, 1024, 1036, 1048, 1060, 1072, 1084, 1096, 1108}, -1},
    AbortsCase{"every_eleven_seconds", {1000, 1011, 1022, 1033, 1044, 1055, 1066}, 5},
    AbortsCase{"six_in_one_second", {1000, 1000, 1000, 1000, 1000, 1000}, 5},
    AbortsCase{"across_the_minute_of_the_first",
               {1000, 1055, 1056, 1057, 1058, 1060, 1061, 1062, 1063, 1064}, 6},
    AbortsCase{"a_pause_of_a_minute_starts_again",
               {1000, 1001, 1002, 1003, 1004, 1064, 1065, 1066, 1067, 1068, 1069}, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RelaunchEnvironment, ReplacesEveryEntryOfTheVariableAndKeepsTheRest) {
    // Both entries of the variable go, even the one with an empty value, and a single new one is
    // added at the end. The two lookalikes stay: one has a longer name, the other has no equals
    // sign.
    const char* env[] = {"A=1", "ORVEL_RELAUNCHES=1000", "ORVEL_RELAUNCHES_OTHER=2", "ORVEL_RELAUNCHESX",
                         "ORVEL_RELAUNCHES=", "B=", nullptr};
    EXPECT_EQ(environment_with(env, kRelaunchVariable, "1000 1010"),
              (std::vector<std::string>{"A=1", "ORVEL_RELAUNCHES_OTHER=2", "ORVEL_RELAUNCHESX", "B=",
                                        "ORVEL_RELAUNCHES=1000 1010"}));
    const char* empty[] = {nullptr};
    EXPECT_EQ(environment_with(empty, kRelaunchVariable, "1"), (std::vector<std::string>{"ORVEL_RELAUNCHES=1"}));
    // A null environment counts as one with no entries.
    EXPECT_EQ(environment_with(nullptr, kRelaunchVariable, "1"), (std::vector<std::string>{"ORVEL_RELAUNCHES=1"}));
}

}  // namespace
}  // namespace orvel::shell
