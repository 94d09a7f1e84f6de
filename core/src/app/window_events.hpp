// The window `main`'s events and the event loop's final exit: storing moves, saving on close,
// hiding the taskbar button on focus, and the orderly end.
#pragma once

#include <cstdint>

#include "state/state.hpp"
#include "shell/shell.hpp"

namespace orvel {

// Coordinates below this are not a place on screen (a minimised window reports -32000).
inline constexpr std::int32_t kLowestStoredCoordinate = -29999;

void on_main_window_event(shell::Window& window, State& state, const shell::WindowEvent& event);

// Stores a new position and marks the settings dirty when it differs from the stored one.
void store_moved_position(State& state, std::int32_t x, std::int32_t y);

// Sets quit, saves the settings and waits for the frame-rate thread.
void run_exit_sequence(State& state);

// The run-event handler: the exit sequence on the loop's final exit event, nothing otherwise.
void on_run_event(shell::App& app, shell::RunEvent event);

}  // namespace orvel
