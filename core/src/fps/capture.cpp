/*
 * Measures the frame rate of the process in front. fps_thread installs the tool once and then
 * loops, starting run_capture for a process that is in front both before and after an idle wait.
 * run_capture spawns the tool and two readers that fill a shared FrameLog from its pipes, while
 * follow_target computes statistics from that log. The child is ended before the readers are
 * joined, because they finish only when their streams do.
 */
#include "fps/capture.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "state/fatal.hpp"
#include "fps/frame_csv.hpp"
#include "fps/frame_stats.hpp"

namespace orvel {

namespace {

void publish_reason(State& state, std::string_view text) {
    publish_frame_stats(state, std::nullopt, std::nullopt, std::nullopt, text);
}

bool same_bytes(const std::optional<std::string>& file, std::span<const unsigned char> image) {
    // A file that could not be read counts as different. The size test also keeps std::equal from
    // running past the end of the file's bytes.
    return file && file->size() == image.size() &&
           std::equal(image.begin(), image.end(), file->begin(),
                      [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

// A reader thread; one that cannot be started ends the process, as a capture without its
// readers could never end.
template <class Body>
std::thread start_reader(Body body) {
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& e) {
        die(std::string("Could not start a frame reader: ") + e.what());
    }
}

std::uint32_t in_front(FpsServices& services) { return foreground_pid(*services.foreground, services.self_pid); }

// The capture's passes, every 180 ms with statistics at least 0.9 s apart, while the target
// stays in front, the child runs and `quit` is clear. True when the child ended by itself (or
// its state could not be read).
bool follow_target(State& state, FpsServices& services, ChildProcess& child, FrameLog& log, std::uint32_t target) {
    Clock& clock = *services.clock;
    std::vector<double> scratch;
    scratch.reserve(kMaxSamplesPerSwapchain);
    auto timer = clock.now();
    while (!state.quit.load()) {
        // The foreground is checked before the child, so when the target closes and takes the tool
        // with it, this normally counts as a change of target and not as a failed capture.
        if (in_front(services) != target) return false;
        if (child.poll() != ChildState::Running) return true;
        // Five sleeps of 180 ms make 900 ms, so the first statistics come on the sixth pass at the
        // latest.
        if (clock.now() - timer >= kStatisticsInterval) {
            compute_frame_stats(log, state, clock, scratch);
            timer = clock.now();
        }
        clock.sleep_for(kCapturePass);
    }
    return false;
}

bool access_was_denied(FrameLog& log) {
    std::lock_guard lock(log.lock);
    return log.access_denied;
}

// Waits for the child's end, ending its group once the limit has passed. False when even that
// did not end it within the limit (it is then left unreaped).
bool end_child(ChildProcess& child) {
    if (child.wait_for(kChildEndLimit)) return true;
    child.terminate();
    return child.wait_for(kChildEndLimit);
}

}  // namespace

bool install_presentmon(ToolFiles& files, const std::filesystem::path& tools, const ToolImage& tool) {
    if (!files.create_folder(tools)) return false;
    const auto program = tools / kToolFile;
    // Only a program that already matches has its executable bit checked here; a replaced one
    // relies on replace_program for that.
    if (!same_bytes(files.read(program), tool.program)) {
        if (!files.replace_program(program, tool.program)) return false;
    } else if (!files.is_executable(program) && !files.make_executable(program)) {
        return false;
    }
    return files.write(tools / kToolLicenceFile, tool.licence);
}

std::string session_name(std::uint32_t self_pid) { return "Orvel-" + std::to_string(self_pid); }

std::uint32_t foreground_pid(Foreground& foreground, std::uint32_t self_pid) {
    const std::uint32_t id = foreground.window_process();
    // This program's own window gives 0, which fps_thread treats as no candidate.
    return id == self_pid ? 0 : id;
}

Command hidden_command(const std::filesystem::path& program) { return Command{program, {}, false}; }

Command capture_command(const std::filesystem::path& program, std::string_view session, std::uint32_t target) {
    Command c = hidden_command(program);
    c.args = {"--session_name", std::string(session), "--process_id", std::to_string(target),
              "--v1_metrics", "--no_track_gpu", "--no_track_input", "--no_track_display",
              "--output_stdout", "--no_console_stats", "--terminate_on_proc_exit"};
    // run_capture hands the child's stdout and stderr to its readers, so the output has to be
    // piped.
    c.pipe_output = true;
    return c;
}

Command stop_command(const std::filesystem::path& program, std::string_view session) {
    Command c = hidden_command(program);
    // The session name must be the one the capture was started with, as it is what tells the tool
    // which session to end.
    c.args = {"--session_name", std::string(session), "--terminate_existing_session"};
    return c;
}

void stop_capture(Spawner& spawner, const std::filesystem::path& program, std::string_view session,
                  ChildProcess& child) {
    // A second run of the tool asks the session to end. If it cannot be spawned or hangs, the
    // capture child is still ended directly below.
    if (auto stopper = spawner.spawn(stop_command(program, session))) {
        if (!stopper->wait_for(kStopCommandLimit)) {
            stopper->terminate();
            stopper->wait_for(kChildEndLimit);
        }
    }
    if (child.poll() == ChildState::Running) child.terminate();
}

// Final makes fps_thread return, so no further capture is tried in this run; Normal sends it back
// to waiting for a candidate.
CaptureEnd run_capture(State& state, FpsServices& services, const std::filesystem::path& program,
                       std::string_view session, std::uint32_t target) {
    Clock& clock = *services.clock;
    auto log = std::make_shared<FrameLog>();
    auto child = services.spawner->spawn(capture_command(program, session, target));
    if (!child) {
        publish_reason(state, reason::kCouldNotStart);
        return CaptureEnd::Final;
    }
    // The lambda is mutable so that the stream can be moved out of it. The clock is captured by
    // reference, which holds because both readers are joined before this function returns.
    std::thread csv = start_reader([out = child->take_stdout(), target, log, &clock]() mutable {
        run_frame_csv_reader(std::move(out), target, log, clock);
    });
    std::thread errors = start_reader([err = child->take_stderr(), log]() mutable {
        watch_frame_tool_stderr(log, std::move(err));
    });

    const bool ended_by_itself = follow_target(state, services, *child, *log, target);
    if (!ended_by_itself) stop_capture(*services.spawner, program, session, *child);
    // A child that outlives both limits may keep its pipes open, and the joins below would then
    // wait on readers that see no end.
    if (!end_child(*child)) child->cancel_output();
    csv.join();
    errors.join();

    // Checked after the joins, so a refusal in the tool's last lines still counts.
    if (access_was_denied(*log)) {
        publish_reason(state, reason::kAccessDenied);
        return CaptureEnd::Final;
    }
    if (ended_by_itself && in_front(services) == target) {
        // Holds the message while the same process stays in front. Returning at once would let
        // fps_thread replace it with the waiting text and start another capture of that process
        // after 550 ms.
        publish_reason(state, reason::kUnavailableForApp);
        while (!state.quit.load() && in_front(services) == target) clock.sleep_for(kHeldPass);
    }
    return CaptureEnd::Normal;
}

void fps_thread(std::shared_ptr<State> state, std::filesystem::path tools, FpsServices& services) {
    if (!install_presentmon(*services.files, tools, services.tool)) {
        publish_reason(*state, reason::kToolUnavailable);
        return;
    }
    const std::string session = session_name(services.self_pid);
    const auto program = tools / kToolFile;
    if (state->quit.load()) return;
    for (;;) {
        const std::uint32_t candidate = in_front(services);
        publish_reason(*state, reason::kWaiting);
        services.clock->sleep_for(kIdleCycle);
        // The process must be in front at both ends of the wait, so switching quickly through
        // windows does not start a capture for each.
        if (candidate != 0 && !state->quit.load() && in_front(services) == candidate) {
            if (run_capture(*state, services, program, session, candidate) == CaptureEnd::Final) return;
        }
        if (state->quit.load()) return;
    }
}

}  // namespace orvel
