// A runtime frame that counts its enters and leaves, can refuse to be entered, and answers every
// system text with a fixed one.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "fakes/fake_shell.hpp"
#include "tasks/runtime_frame.hpp"

namespace orvel::fakes {

class FakeFrame : public tasks::RuntimeFrame {
public:
    std::optional<tasks::RuntimeFailure> enter_failure;
    std::string text;  // the system text of every code
    int entered = 0;
    int left = 0;

    std::optional<tasks::RuntimeFailure> enter() override {
        ++entered;
        return enter_failure;
    }
    void leave() override { ++left; }
    std::string system_text(std::uint32_t, bool) override { return text; }
};

// A failure whose message is `words`.
inline tasks::RuntimeFailure failure(std::string words) {
    return tasks::RuntimeFailure{static_cast<std::int32_t>(0x80004005),
                                 tasks::ErrorObject{std::nullopt, std::move(words)}};
}

// Runs `job` on a thread of its own while this thread plays the event loop: whatever the job
// posts to the event-loop thread runs here, until the job ends.
template <class Job>
auto run_with_event_loop(FakeApp& app, Job job) {
    std::optional<decltype(job())> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result.emplace(job());
        done = true;
    });
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(app.main_thread_mutex);
            if (!app.main_thread.empty()) {
                task = std::move(app.main_thread.front());
                app.main_thread.erase(app.main_thread.begin());
            }
        }
        if (task) {
            task();
            continue;
        }
        if (done) break;
        std::this_thread::yield();
    }
    worker.join();
    return std::move(*result);
}

}  // namespace orvel::fakes
