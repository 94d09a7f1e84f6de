/*
 * Tests how long ReloadDelay waits before each reload when ends keep coming. after_end takes the
 * time of an end and returns the pause; the object remembers earlier calls, so one instance must
 * see a case's ends in order.
 */
#include <gtest/gtest.h>

#include "shell/reload_delay.hpp"

namespace orvel::shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct DelayCase {
    const char* name;
    std::vector<milliseconds> ends;  // each end's time from the first
    std::vector<milliseconds> expected;
};

class ReloadDelayTable : public testing::TestWithParam<DelayCase> {};

TEST_P(ReloadDelayTable, PausesBeforeEachReload) {
    ReloadDelay delay;
    // Made-up times replace the clock, so cases spanning 40 seconds run without waiting.
    const auto start = ReloadDelay::Clock::time_point{} + seconds(1000);
    std::vector<milliseconds> got;
    for (auto at : GetParam().ends) got.push_back(delay.after_end(start + at));
    EXPECT_EQ(got, GetParam().expected);
}

// The pause doubles from 250 ms up to 8 s. In quiet_spell_resets the reload comes at 0.25 s, so
// the end at 31 s follows 30.75 s of quiet and starts over. In the last case the second reload
// comes at 0.1 + 0.5 = 0.6 s, and the end at 30.4 s is only 29.8 s later, so the pause doubles
// again.
INSTANTIATE_TEST_SUITE_P(Table, ReloadDelayTable, testing::Values(
    DelayCase{"one_end", {milliseconds(0)}, {milliseconds(250)}},
    DelayCase{"ends_in_a_row_double",
              {milliseconds(0), milliseconds(300), milliseconds(900), milliseconds(2000)},
              {milliseconds(250), milliseconds(500), milliseconds(1000), milliseconds(2000)}},
    DelayCase{"never_beyond_the_longest",
              {seconds(0), seconds(1), seconds(2), seconds(3), seconds(4), seconds(5), seconds(20), seconds(40)},
              {milliseconds(250), milliseconds(500), milliseconds(1000), milliseconds(2000), milliseconds(4000),
               milliseconds(8000), milliseconds(8000), milliseconds(8000)}},
    // 30 s after the reload, not after the end: a long pause is not itself a quiet spell.
    DelayCase{"quiet_spell_resets",
              {seconds(0), seconds(31)}, {milliseconds(250), milliseconds(250)}},
    DelayCase{"quiet_spell_counts_from_the_reload",
              {seconds(0), milliseconds(100), milliseconds(30'400)},
              {milliseconds(250), milliseconds(500), milliseconds(1000)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvel::shell
