/*
 * Brings the application up in a fixed order: folder, settings, State, window, then the threads.
 * The State is shared by the window's event handler and the three threads, each holding its own
 * reference. An error text returned partway leaves the threads started so far running.
 */
#include "app/setup.hpp"

#include <system_error>

#include "state/fatal.hpp"
#include "app/placement.hpp"
#include "state/settings.hpp"
#include "app/window_events.hpp"

namespace orvel {

void place_window(shell::Window& window, Position saved) {
    const auto monitors = window.monitors();
    // Without a monitor list, or when no monitor holds the point, the window stays where it is.
    if (!monitors) return;
    if (const auto place = place_saved_position(*monitors, saved)) window.set_position(place->x, place->y);
}

std::optional<std::string> setup_app_with(shell::App& app, const ThreadBodies& bodies, ThreadStarter start) {
    std::string error;
    const auto folder = app.local_data_dir(&error);
    if (!folder) return error;
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return ec.message();

    const auto settings_path = *folder / kSettingsFile;
    const Config loaded = load_settings(settings_path);
    auto state = std::make_shared<State>(settings_path, loaded);
    // on_run_event looks the State up through the app, so it has to be registered here.
    app.manage(state);

    shell::Window* window = app.window("main");
    if (!window) die("Missing Orvel window");
    // Pinning and placing come before show, so the window does not appear and then jump.
    window->set_always_on_top(loaded.pinned);
    if (loaded.position) place_window(*window, *loaded.position);
    window->show();
    window->on_event([window, state](const shell::WindowEvent& event) {
        on_main_window_event(*window, *state, event);
    });

    auto ping = start("orvel-ping", [state, body = bodies.ping] { body(state); }, &error);
    if (!ping) return error;
    ping->detach();

    auto frames = start(
        "orvel-frames", [folder = *folder, state, body = bodies.frames] { body(folder, state); }, &error);
    if (!frames) return error;
    {
        auto handle = state->fps_handle.lock();
        // Assigning over a std::thread that is still joinable terminates the process, so an
        // earlier one is detached first. The new handle is kept because run_exit_sequence joins
        // it.
        if (*handle && (*handle)->joinable()) (*handle)->detach();
        *handle = std::move(*frames);
    }

    auto sampler = start(
        "orvel-sampler", [emitter = app.handle(), state, body = bodies.sampler] { body(emitter, state); }, &error);
    if (!sampler) return error;
    sampler->detach();
    return std::nullopt;
}

}  // namespace orvel
