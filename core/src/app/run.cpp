// The parts of start-up that need the real shell and the real thread bodies.
#include <pthread.h>

#include <optional>
#include <string>
#include <utility>

#include "app/commands.hpp"
#include "state/fatal.hpp"
#include "app/setup.hpp"
#include "app/window_events.hpp"
#include "fps/linux/services.hpp"
#include "ping/linux/services.hpp"
#include "sampler/linux/services.hpp"
#include "shell/context.hpp"
#include "shell/linux/gtk_shell.hpp"
#include "tasks/linux/services.hpp"
#include "wifi/linux/services.hpp"
#include "wireless/linux/services.hpp"

namespace orvel {

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

constexpr ThreadBodies kThreadBodies{ping_thread_entry, frames_thread_entry, sampler_thread_entry};

void* context_thread_entry(void* slot) {
    static_cast<std::optional<shell::Context>*>(slot)->emplace(shell::build_context());
    return nullptr;
}

// The context is built on a thread of its own with a fixed 8 MiB stack, whatever the main
// thread was given.
shell::Context build_context_on_big_stack() {
    std::optional<shell::Context> slot;
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStackBytes) != 0 ||
        pthread_create(&thread, &attr, context_thread_entry, &slot) != 0) {
        die("unable to create thread with 8MiB stack");
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (!slot) die("Could not build the Orvel application context");
    return std::move(*slot);
}

}  // namespace

std::optional<std::string> setup_app(shell::App& app) { return setup_app_with(app, kThreadBodies); }

void run() {
    shell::Context context = build_context_on_big_stack();
    std::string error;
    auto app = shell::build_app(std::move(context), dispatch_command, setup_app, &error);
    if (!app) die("Could not start Orvel: " + error);
    app->manage(tasks::linux_task_services());
    app->manage(wireless::linux_wireless_services());
    app->manage(wifi::linux_wifi_services());
    shell::run_app(std::move(app), on_run_event);
}

}  // namespace orvel
