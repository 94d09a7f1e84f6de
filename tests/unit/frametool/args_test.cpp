/*
 * Checks that a command line becomes one of three results: a capture, a stop, or a usage error
 * with a message. The complete capture command line serves as the base, and most of the bad ones
 * are made from it by taking out, adding or replacing a single part.
 */
#include <gtest/gtest.h>

#include <vector>

#include "args.hpp"

namespace orvel::frametool {
namespace {

// Puts the program name in front, as main would receive it, so position i of a test's list is
// argument i + 1 for the parser.
Args parse(std::vector<const char*> args) {
    args.insert(args.begin(), "orvel-frametool");
    return parse_args(static_cast<int>(args.size()), args.data());
}

// The cases below refer to these by position: 1 is the session value, 3 the process id and 4 the
// first plain switch. Moving an entry changes what those cases test.
const std::vector<const char*> kCapture = {"--session_name", "Orvel-12", "--process_id", "4321", "--v1_metrics",
                                           "--no_track_gpu", "--no_track_input", "--no_track_display",
                                           "--output_stdout", "--no_console_stats", "--terminate_on_proc_exit"};

TEST(FrameToolArgs, TheCaptureCommandLine) {
    const Args a = parse(kCapture);
    const auto* capture = std::get_if<CaptureArgs>(&a);
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->session, "Orvel-12");
    EXPECT_EQ(capture->process_id, 4321u);
}

TEST(FrameToolArgs, TheStopCommandLine) {
    const Args a = parse({"--session_name", "Orvel-12", "--terminate_existing_session"});
    const auto* stop = std::get_if<StopArgs>(&a);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->session, "Orvel-12");
}

TEST(FrameToolArgs, AnythingElseIsAUsageError) {
    // The three helpers below each work on a copy, so the shared list stays whole for the next
    // case.
    auto without = [](std::size_t i) {
        auto v = kCapture;
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
        return v;
    };
    auto with = [](std::vector<const char*> extra) {
        auto v = kCapture;
        v.insert(v.end(), extra.begin(), extra.end());
        return v;
    };
    auto replaced = [](std::size_t i, const char* value) {
        auto v = kCapture;
        v[i] = value;
        return v;
    };
    // A process id must be a whole number from 1 up to the 32-bit limit, and 4294967296 is one
    // past it. A session name may not be empty or contain a slash or a space. The last case mixes
    // the process id of a capture with the switch of a stop.
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"--terminate_existing_session"},
        {"--session_name"},
        without(4),                        // a switch missing
        {kCapture.begin(), kCapture.begin() + 4},  // only the two values
        with({"--v1_metrics"}),            // twice
        with({"--session_name", "x"}),
        with({"--terminate_existing_session"}),
        with({"--extra"}),
        replaced(3, "0"),
        replaced(3, "-5"),
        replaced(3, "12x"),
        replaced(3, "4294967296"),
        replaced(1, ""),
        replaced(1, "a/b"),
        replaced(1, "Orvel 1"),
        {"--session_name", "Orvel-1", "--process_id", "5", "--terminate_existing_session"},
    };
    for (const auto& c : cases) {
        const Args a = parse(c);
        const auto* error = std::get_if<UsageError>(&a);
        // The number of arguments is printed to help find the failing case, though several cases
        // share a number.
        ASSERT_TRUE(error) << c.size();
        EXPECT_FALSE(error->message.empty());
    }
}

}  // namespace
}  // namespace orvel::frametool
