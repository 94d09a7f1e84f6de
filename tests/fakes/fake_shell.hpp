// Fakes of the shell seam for unit tests: a window that records what was asked of it, a responder
// that keeps its one answer, and an application that holds them.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace orvel::fakes {

class FakeWindow : public shell::Window {
public:
    // What the window was asked, in order: "always_on_top=1", "skip_taskbar=1",
    // "position=x,y", "show", "monitors".
    std::vector<std::string> calls;
    std::optional<std::vector<shell::Monitor>> monitor_list = std::vector<shell::Monitor>{};
    bool fail = false;  // every operation reports failure
    std::function<void(const shell::WindowEvent&)> handler;

    bool set_always_on_top(bool on) override { return record("always_on_top=" + std::to_string(on)); }
    bool set_skip_taskbar(bool skip) override { return record("skip_taskbar=" + std::to_string(skip)); }
    std::optional<std::vector<shell::Monitor>> monitors() override {
        record("monitors");
        return monitor_list;
    }
    bool set_position(std::int32_t x, std::int32_t y) override {
        return record("position=" + std::to_string(x) + "," + std::to_string(y));
    }
    bool show() override { return record("show"); }
    void on_event(std::function<void(const shell::WindowEvent&)> h) override { handler = std::move(h); }

    void deliver(const shell::WindowEvent& event) { handler(event); }

private:
    bool record(std::string call) {
        calls.push_back(std::move(call));
        return !fail;
    }
};

class FakeResponder : public shell::Responder {
public:
    std::optional<std::string> resolved;
    std::optional<std::string> rejected;
    int answers = 0;

    void resolve(std::string json) override {
        if (answers++ == 0) resolved = std::move(json);
    }
    void reject(std::string text) override {
        if (answers++ == 0) rejected = std::move(text);
    }
};

class FakeEmitter : public shell::Emitter {
public:
    bool emit(std::string_view, std::string_view) override { return true; }
};

class FakeRuntime : public shell::TaskRuntime {
public:
    std::vector<std::function<void()>> tasks;
    std::vector<shell::Holds> blocking_holds;  // of each blocking job, in the order handed over
    void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void spawn_blocking(std::function<void()> job, shell::Holds holds) override {
        blocking_holds.push_back(holds);
        tasks.push_back(std::move(job));
    }
};

class FakeApp : public shell::App {
public:
    std::optional<std::filesystem::path> data_dir;
    std::string data_dir_error = "no home folder";
    std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> windows;
    std::shared_ptr<FakeEmitter> emitter = std::make_shared<FakeEmitter>();
    FakeRuntime tasks;

    FakeApp() { windows["main"] = std::make_unique<FakeWindow>(); }
    FakeWindow& main() { return *windows.at("main"); }

    std::optional<std::filesystem::path> local_data_dir(std::string* error) override {
        if (!data_dir && error) *error = data_dir_error;
        return data_dir;
    }
    shell::Window* window(std::string_view label) override {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }
    std::shared_ptr<shell::Emitter> handle() override { return emitter; }
    shell::TaskRuntime& runtime() override { return tasks; }

    // Work posted to the event-loop thread waits here until the test runs it; with `post_error`
    // set, posting fails with that text.
    std::vector<std::function<void()>> main_thread;
    std::optional<std::string> post_error;
    std::optional<std::string> run_on_main_thread(std::function<void()> task) override {
        if (post_error) return post_error;
        std::lock_guard lock(main_thread_mutex);
        main_thread.push_back(std::move(task));
        return std::nullopt;
    }
    std::mutex main_thread_mutex;
};

// A command call through `app` with the given arguments and a fake responder.
inline shell::Call make_call(shell::App& app, std::string name, nlohmann::json args = nlohmann::json::object()) {
    return shell::Call{std::move(name), std::move(args), std::make_shared<FakeResponder>(), &app};
}

inline FakeResponder& responder_of(const shell::Call& call) {
    return static_cast<FakeResponder&>(*call.responder);
}

}  // namespace orvel::fakes
