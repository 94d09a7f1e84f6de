// The frame-rate thread on Linux: X11 foreground, posix_spawn children, local files and the
// frame-timing tool that the executable carries.
#pragma once

#include <filesystem>
#include <memory>

#include "state/state.hpp"
#include "fps/capture.hpp"

namespace orvel {

// The tool's program and licence as embedded in this executable.
ToolImage embedded_tool_image();

FpsServices linux_fps_services();

// Body of "orvel-frames": the tools folder beside the settings in `data_folder`.
void frames_thread_entry(std::filesystem::path data_folder, std::shared_ptr<State> state);

}  // namespace orvel
