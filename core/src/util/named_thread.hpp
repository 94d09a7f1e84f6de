// Starting a std::thread that carries a name (as top, ps and debuggers show it).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace orvel {

// Starts `body` on a new thread named `name` (at most 15 bytes, a string literal). Returns the
// thread, or nullopt with the system's reason in `error` when it could not be started.
std::optional<std::thread> start_named_thread(const char* name, std::function<void()> body,
                                              std::string* error);

}  // namespace orvel
