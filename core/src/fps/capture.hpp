// The frame-rate thread "orvel-frames": it installs the frame-timing tool, follows the foreground
// process and runs one capture (a hidden tool child and two reader threads) per foreground
// process that stays in front, publishing FrameStats as it goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "state/state.hpp"
#include "fps/clock.hpp"
#include "fps/foreground.hpp"
#include "fps/process.hpp"
#include "fps/tool_files.hpp"

namespace orvel {

inline constexpr std::string_view kToolsFolder = "tools";
inline constexpr std::string_view kToolFile = "orvel-frametool";
inline constexpr std::string_view kToolLicenceFile = "orvel-frametool-LICENSE.txt";

inline constexpr auto kIdleCycle = std::chrono::milliseconds(550);
inline constexpr auto kCapturePass = std::chrono::milliseconds(180);
inline constexpr auto kHeldPass = std::chrono::milliseconds(500);
inline constexpr auto kStatisticsInterval = std::chrono::nanoseconds(900'000'000);
// A tool that hangs must not hang the exit: the stop command gets this long before its process
// group is ended, and so does a capture child before (and again after) its group is ended.
inline constexpr auto kStopCommandLimit = std::chrono::milliseconds(2000);
inline constexpr auto kChildEndLimit = std::chrono::milliseconds(2000);

// The tool's program and licence text as the executable carries them.
struct ToolImage {
    std::span<const unsigned char> program;
    std::span<const unsigned char> licence;
};

// What the thread runs on. `self_pid` is this program's process id.
struct FpsServices {
    std::unique_ptr<Foreground> foreground;
    std::unique_ptr<Spawner> spawner;
    std::unique_ptr<ToolFiles> files;
    std::unique_ptr<Clock> clock;
    ToolImage tool;
    std::uint32_t self_pid = 0;
};

// Creates the tools folder, writes the program unless the file there has its exact bytes (and
// makes it runnable), and writes the licence text every time. False on any failure.
bool install_presentmon(ToolFiles& files, const std::filesystem::path& tools, const ToolImage& tool);

// "Orvel-" and the process id in decimal: the session of every capture and stop of this run.
std::string session_name(std::uint32_t self_pid);

// The foreground window's process, or 0 without one or when it is this program's own window.
std::uint32_t foreground_pid(Foreground& foreground, std::uint32_t self_pid);

Command hidden_command(const std::filesystem::path& program);

// The capture command line for `target` and the stop command line of `session`.
Command capture_command(const std::filesystem::path& program, std::string_view session, std::uint32_t target);
Command stop_command(const std::filesystem::path& program, std::string_view session);

enum class CaptureEnd { Normal, Final };

CaptureEnd run_capture(State& state, FpsServices& services, const std::filesystem::path& program,
                       std::string_view session, std::uint32_t target);

// The stop command (bounded), then the end of the capture child's group if it still runs.
void stop_capture(Spawner& spawner, const std::filesystem::path& program, std::string_view session,
                  ChildProcess& child);

// Installs the tool, then follows the foreground until `quit` or a final failure.
void fps_thread(std::shared_ptr<State> state, std::filesystem::path tools, FpsServices& services);

}  // namespace orvel
