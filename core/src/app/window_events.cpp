/*
 * Reacts to the main window's events and to the event loop's. Moves only update the settings in
 * memory and mark them dirty; the file is written on a close request or a run event. The final
 * exit also joins the frame-rate thread.
 */
#include "app/window_events.hpp"

#include "state/fatal.hpp"
#include "state/settings.hpp"

namespace orvel {

void store_moved_position(State& state, std::int32_t x, std::int32_t y) {
    if (x < kLowestStoredCoordinate || y < kLowestStoredCoordinate) return;
    auto settings = state.settings.lock();
    const Position moved{x, y};
    if (settings->position == moved) return;
    settings->position = moved;
    // Set while the settings lock is held, so a save cannot clear the flag between the change and
    // this mark.
    state.dirty.store(true);
}

void on_main_window_event(shell::Window& window, State& state, const shell::WindowEvent& event) {
    switch (event.kind) {
        case shell::WindowEventKind::Moved:
            store_moved_position(state, event.x, event.y);
            break;
        case shell::WindowEventKind::CloseRequested:
            state.quit.store(true);
            save_settings_if_dirty(state);
            break;
        case shell::WindowEventKind::Focused:
            if (event.focused) window.set_skip_taskbar(true);
            break;
        default:
            break;
    }
}

void run_exit_sequence(State& state) {
    // quit has to be set before the join below, because the frame-rate thread leaves its loops on
    // that flag.
    state.quit.store(true);
    save_settings_if_dirty(state);
    auto handle = state.fps_handle.lock();
    // Emptying the slot means a second call finds no thread and does not join twice.
    if (auto thread = std::exchange(*handle, std::nullopt); thread && thread->joinable()) {
        thread->join();  // still holding the lock, as nothing else needs it after start-up
    }
}

void on_run_event(shell::App& app, shell::RunEvent event) {
    const auto state = app.state<State>();
    if (!state) die("Orvel state is not registered");
    if (event == shell::RunEvent::Exit) run_exit_sequence(*state);
    // The new process reads the settings as it starts; the threads end with this one.
    else save_settings_if_dirty(*state);
}

}  // namespace orvel
