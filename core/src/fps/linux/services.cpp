/*
 * Assembles the Linux implementations that the frame-rate thread works with and runs its body on
 * them. The tool's program and licence are looked up by exact name in the embedded table, and a
 * name that is not found ends in `die`.
 */
#include <unistd.h>

#include <string_view>

#include "state/fatal.hpp"
#include "fps/linux/files.hpp"
#include "fps/linux/services.hpp"
#include "fps/linux/spawn.hpp"
#include "fps/linux/x11_foreground.hpp"
#include "shell/pages.hpp"

namespace orvel {

namespace shell {
// Defined by the generated table of the tool's files.
std::span<const EmbeddedFile> embedded_frame_tool();
}  // namespace shell

namespace {

std::span<const unsigned char> embedded(std::string_view name) {
    for (const shell::EmbeddedFile& f : shell::embedded_frame_tool()) {
        // The result is a view of the bytes, not a copy.
        if (f.name == name) return f.bytes;
    }
    die("The frame-timing tool is not embedded");
}

}  // namespace

ToolImage embedded_tool_image() { return ToolImage{embedded("orvel-frametool"), embedded("LICENSE")}; }

FpsServices linux_fps_services() {
    FpsServices s;
    s.foreground = std::make_unique<X11Foreground>();
    s.spawner = std::make_unique<PosixSpawner>();
    s.files = std::make_unique<LinuxToolFiles>();
    s.clock = std::make_unique<SystemClock>();
    s.tool = embedded_tool_image();
    s.self_pid = static_cast<std::uint32_t>(::getpid());
    return s;
}

void frames_thread_entry(std::filesystem::path data_folder, std::shared_ptr<State> state) {
    // The services stay on this thread's stack for the whole run, so nothing that outlives
    // fps_thread may refer to them.
    FpsServices services = linux_fps_services();
    fps_thread(std::move(state), data_folder / kToolsFolder, services);
}

}  // namespace orvel
