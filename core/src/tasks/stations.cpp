/*
 * Connects the calls of the shell to the window, power and panel code. Each command first fetches
 * the registered services and its arguments, and returns early when one is absent. The two window
 * commands then hand a closure to a job, which opens its own window connection there; the power
 * and panel commands answer through the responder before they return.
 */
#include "tasks/stations.hpp"

#include "shell/args.hpp"
#include "tasks/job.hpp"
#include "tasks/window_list.hpp"

namespace orvel::tasks {

namespace {

using Services = std::shared_ptr<const TaskServices>;

// A connection of the job's own, closed when the job ends.
std::unique_ptr<WindowSystem> connect(const TaskServices& services) {
    return services.connect_windows ? services.connect_windows() : nullptr;
}

}  // namespace

void task_list(shell::Call& call) {
    Services services = shell::arg_state<TaskServices>(call);
    if (!services) return;
    // The closure holds its own shared pointer, so the services outlive this call for as long as
    // the job needs them.
    run_job(
        call, shell::Holds::Display,
        [services]() -> Outcome<std::vector<TaskWindow>> {
            auto windows = connect(*services);
            if (!windows) return std::vector<TaskWindow>{};  // no window system: no windows
            return window_list_job({*windows, *services->processes, services->own_pid});
        },
        serialize_task_windows);
}

void task_action(shell::Call& call) {
    Services services = shell::arg_state<TaskServices>(call);
    if (!services) return;
    auto key = shell::arg_string(call, "key");
    if (!key) return;
    auto action = shell::arg_string(call, "action");
    if (!action) return;
    run_job(call, shell::Holds::Display,
            [services, key = std::move(*key), action = std::move(*action)]() -> Outcome<Nothing> {
                auto windows = connect(*services);
                // Without a connection no key can be looked up, so the answer is the same as for a
                // vanished window.
                if (!windows) return Message{std::string(kWindowGone)};
                return task_window_action({*windows, *services->processes, services->own_pid}, key, action);
            });
}

void power_status_command(shell::Call& call) {
    auto services = shell::arg_state<TaskServices>(call);
    if (!services) return;
    call.responder->resolve(power_status_json(power_status(*services->power)));
}

void open_panel_command(shell::Call& call) {
    auto services = shell::arg_state<TaskServices>(call);
    if (!services) return;
    const auto panel = shell::arg_string(call, "panel");
    if (!panel) return;
    // A value here is the rejection text; an empty optional means the panel was opened.
    if (const auto error = open_panel(*services->panels, *panel)) {
        call.responder->reject(std::string(*error));
    } else {
        call.responder->resolve("null");
    }
}

}  // namespace orvel::tasks
