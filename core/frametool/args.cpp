/*
 * Turns the command line into one of three results: a capture request, a stop request or a usage
 * error with its text. One pass over the arguments collects values and switches and rejects
 * unknown or repeated ones; the checks after it decide which command was meant and whether it is
 * complete. The first problem found is the one reported.
 */
#include "args.hpp"

#include <algorithm>
#include <charconv>
#include <set>
#include <string_view>

namespace orvel::frametool {

const char* const kUsage =
    "usage: orvel-frametool --session_name S --process_id P --v1_metrics --no_track_gpu\n"
    "                       --no_track_input --no_track_display --output_stdout --no_console_stats\n"
    "                       --terminate_on_proc_exit\n"
    "       orvel-frametool --session_name S --terminate_existing_session\n";

namespace {

constexpr std::size_t kMaxSessionLength = 64;

// The capture's switches; each must be given once.
constexpr std::string_view kCaptureSwitches[] = {
    "--v1_metrics",    "--no_track_gpu",     "--no_track_input",        "--no_track_display",
    "--output_stdout", "--no_console_stats", "--terminate_on_proc_exit"};
constexpr std::string_view kStopSwitch = "--terminate_existing_session";

bool valid_session(std::string_view s) {
    return !s.empty() && s.size() <= kMaxSessionLength && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

// The whole text must be decimal digits: "12x" stops before the end, "-1" and "+1" do not parse as
// unsigned, and 4294967296 is out of range. Zero parses but is refused.
bool parse_pid(std::string_view s, std::uint32_t& out) {
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && p == s.data() + s.size() && out != 0;
}

UsageError error(std::string text) { return UsageError{std::move(text)}; }

}  // namespace

Args parse_args(int argc, const char* const* argv) {
    std::string session;
    std::string pid_text;
    bool have_session = false, have_pid = false;
    // Holds views into argv, which outlives the call, so no text is copied.
    std::set<std::string_view> switches;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--session_name" || a == "--process_id") {
            if (i + 1 >= argc) return error(std::string(a) + " needs a value");
            // A flag rather than a non-empty string marks the option as given, so a repeat is
            // caught even after an empty value.
            bool& seen = a == "--session_name" ? have_session : have_pid;
            if (seen) return error(std::string(a) + " is given twice");
            seen = true;
            (a == "--session_name" ? session : pid_text) = argv[++i];
        } else if (a == kStopSwitch || std::find(std::begin(kCaptureSwitches), std::end(kCaptureSwitches), a) !=
                                           std::end(kCaptureSwitches)) {
            if (!switches.insert(a).second) return error(std::string(a) + " is given twice");
        } else {
            return error("unknown argument: " + std::string(a));
        }
    }
    if (!have_session) return error("--session_name is missing");
    if (!valid_session(session)) return error("the session name must be 1 to 64 letters, digits, '-', '_' or '.'");

    // The stop switch alone selects the command. With it the set must have size 1, and
    // --process_id is refused whatever its value.
    if (switches.contains(kStopSwitch)) {
        if (have_pid || switches.size() != 1) return error("--terminate_existing_session takes only --session_name");
        return StopArgs{session};
    }
    for (std::string_view s : kCaptureSwitches) {
        if (!switches.contains(s)) return error(std::string(s) + " is missing");
    }
    if (!have_pid) return error("--process_id is missing");
    CaptureArgs capture{session, 0};
    if (!parse_pid(pid_text, capture.process_id)) return error("--process_id must be a process id: " + pid_text);
    return capture;
}

}  // namespace orvel::frametool
