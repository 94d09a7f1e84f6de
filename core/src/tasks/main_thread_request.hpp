// A request that must be started on the event-loop thread (a pairing, a radio access request):
// the job posts a closure there, waits at most 10 s for the started operation, and then awaits
// the operation itself on its worker, without a limit:
//
//     auto started = request_on_main_thread<Reply>(*call_app, [pairing = std::move(pairing)] {
//         return start_pairing(pairing);   // Started<Reply>: the operation, or the start failure
//     }, frame);
//     if (auto* message = std::get_if<Message>(&started)) return *message;
//     auto result = await_operation(*std::get<0>(started));
//
// `start` runs once on the event-loop thread and must return as soon as the operation is started.
// What it captures is released with the closure, on that thread or, when the post fails, at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>

#include "shell/shell.hpp"
#include "tasks/runtime_frame.hpp"

namespace orvel::tasks {

inline constexpr std::chrono::milliseconds kMainThreadWait{10'000};
inline constexpr std::string_view kWindowBusy = "The window is busy.";

template <class T>
using Started = std::variant<std::shared_ptr<AsyncOperation<T>>, RuntimeFailure>;

namespace detail {

// Carries one message from the event-loop thread to the waiting job. The sending end closes the
// channel when it goes away, sent or not, so a dropped closure does not leave the job waiting.
template <class T>
class OneShot {
public:
    void send(Started<T> message) {
        std::lock_guard lock(mutex_);
        if (closed_ || abandoned_) return;  // the job stopped waiting: the message is released here
        message_ = std::move(message);
        closed_ = true;
        ready_.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_all();
    }
    // The message, or nothing when the channel closed empty or `limit` passed first; afterwards
    // the channel takes no message.
    std::optional<Started<T>> receive(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, limit, [this] { return closed_; });
        abandoned_ = true;
        return std::exchange(message_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<Started<T>> message_;
    bool closed_ = false;
    bool abandoned_ = false;
};

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<OneShot<T>> channel) : channel_(std::move(channel)) {}
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { channel_->close(); }
    void send(Started<T> message) { channel_->send(std::move(message)); }

private:
    std::shared_ptr<OneShot<T>> channel_;
};

}  // namespace detail

// Posts `start` to the event-loop thread and waits up to `wait` for what it started: the
// operation, or "The window is busy." (no answer in time, or the closure dropped unrun), the
// start's failure as winrt_error_text, or the shell's own text when it could not post.
template <class T>
std::variant<std::shared_ptr<AsyncOperation<T>>, Message> request_on_main_thread(
    shell::App& app, std::function<Started<T>()> start, SystemMessages& messages,
    std::chrono::milliseconds wait = kMainThreadWait) {
    auto channel = std::make_shared<detail::OneShot<T>>();
    auto sender = std::make_shared<detail::Sender<T>>(channel);
    auto closure = [sender = std::move(sender), start = std::move(start)] { sender->send(start()); };
    if (auto error = app.run_on_main_thread(std::move(closure))) return Message{std::move(*error)};

    auto message = channel->receive(wait);
    if (!message) return Message{std::string(kWindowBusy)};
    if (auto* failure = std::get_if<RuntimeFailure>(&*message)) return Message{winrt_error_text(*failure, messages)};
    return std::get<0>(std::move(*message));
}

}  // namespace orvel::tasks
