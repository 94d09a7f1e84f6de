// Starting Orvel again after WebKit ended it while starting a web process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::shell {

// WebKit ends the whole process with a fatal log message when a web process it is starting dies
// before reporting its process id (killed at once, say). Nothing can catch that, so Orvel starts
// itself again in the same process instead; this is that message.
bool is_web_launch_abort(std::string_view message);

// The environment variable that carries the recent relaunches to the next image: the unix seconds
// of each, separated by spaces.
inline constexpr const char* kRelaunchVariable = "ORVEL_RELAUNCHES";
inline constexpr int kRelaunchLimit = 5;
inline constexpr std::int64_t kRelaunchWindowSeconds = 60;

// The variable's value for one more relaunch at `now`, or nothing once kRelaunchLimit relaunches
// came within the last kRelaunchWindowSeconds: then the web view cannot start, and Orvel ends
// after all. A value that does not read as such a list counts as no relaunch.
std::optional<std::string> next_relaunch(std::string_view previous, std::int64_t now);

// `environment` (NAME=value entries up to a null pointer) with every entry of `name` replaced by
// one that gives it `value`.
std::vector<std::string> environment_with(const char* const* environment, std::string_view name,
                                          std::string_view value);

}  // namespace orvel::shell
