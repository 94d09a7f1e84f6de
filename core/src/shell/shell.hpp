// What the application sees of the web-view shell: the application object, its window, command
// calls from the page, events to the page and the task runtime. The GTK/WebKit backend implements
// these; tests implement them with fakes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvel::shell {

// A monitor as the shell lists it, in physical pixels.
struct Monitor {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
};

enum class WindowEventKind {
    Moved,           // x, y: new top-left corner, physical pixels
    CloseRequested,  // the close always goes ahead
    Focused,         // focused: gained (true) or lost (false)
};

struct WindowEvent {
    WindowEventKind kind;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool focused = false;
};

// One native window. Every operation reports success; callers that ignore failures may.
class Window {
public:
    virtual ~Window() = default;
    virtual bool set_always_on_top(bool on) = 0;
    virtual bool set_skip_taskbar(bool skip) = 0;
    virtual std::optional<std::vector<Monitor>> monitors() = 0;  // nullopt when the list fails
    virtual bool set_position(std::int32_t x, std::int32_t y) = 0;  // physical pixels
    virtual bool show() = 0;
    // Replaces any earlier handler. Called on the event-loop thread.
    virtual void on_event(std::function<void(const WindowEvent&)> handler) = 0;
};

// Pushes events to every listener of the page. Safe to call from any thread.
class Emitter {
public:
    virtual ~Emitter() = default;
    // `payload` is one JSON value. False when the event could not be handed to the page.
    virtual bool emit(std::string_view event, std::string_view payload) = 0;
};

// Answers one command call exactly once, from any thread. Later answers are ignored.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(std::string json) = 0;  // one JSON value, "null" when nothing
    virtual void reject(std::string text) = 0;   // the page receives this text unchanged
};

// What a blocking job holds while it runs: nothing shared, or a client connection of its own to
// the display, or to the system bus for the Wi-Fi or the Bluetooth service. The display and the
// bus serve only so many clients, and each service answers, or hangs, on its own.
enum class Holds { Nothing, Display, WifiService, BluetoothService };

// Runs command tasks off the event loop, and their blocking work on a growable pool. Jobs that
// hold a connection run a few at a time per service, each service's apart from the others'; the
// rest wait their turn in order.
class TaskRuntime {
public:
    virtual ~TaskRuntime() = default;
    virtual void spawn(std::function<void()> task) = 0;
    virtual void spawn_blocking(std::function<void()> job, Holds holds) = 0;
};

class App;

struct Call {
    std::string name;
    nlohmann::json args;  // an object; keys are the argument names
    std::shared_ptr<Responder> responder;
    App* app = nullptr;  // the application the call came through
};

// Exit: the event loop has ended, or the process ends without it. Restart: the process is about
// to start itself again in place, with no time for more than a quick save; should it end instead,
// Exit follows.
enum class RunEvent { Exit, Restart };

class App {
public:
    virtual ~App() = default;
    // $XDG_DATA_HOME (or ~/.local/share) joined with the identifier; an error text on failure.
    virtual std::optional<std::filesystem::path> local_data_dir(std::string* error) = 0;
    virtual Window* window(std::string_view label) = 0;
    virtual std::shared_ptr<Emitter> handle() = 0;
    virtual TaskRuntime& runtime() = 0;
    // Queues `task` to run once on the event-loop thread, from any thread. The shell's error text
    // when it cannot; `task` is then released at once.
    virtual std::optional<std::string> run_on_main_thread(std::function<void()> task) = 0;

    template <class T>
    void manage(std::shared_ptr<T> state) { managed_[std::type_index(typeid(T))] = std::move(state); }
    template <class T>
    std::shared_ptr<T> state() const {
        auto it = managed_.find(std::type_index(typeid(T)));
        return it == managed_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> managed_;
};

// The program's command handler: true when it took the call (and will answer it), false when the
// name is not one of its commands, in which case the shell rejects the call with its own text.
using CommandHandler = bool (*)(Call& call);
// Runs once on the event-loop thread when the loop is ready; an error text ends the process.
using SetupHook = std::optional<std::string> (*)(App& app);
using RunEventHandler = void (*)(App& app, RunEvent event);

}  // namespace orvel::shell
