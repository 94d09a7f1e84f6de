// The runtime frame of the radio and Bluetooth jobs: each such job works inside a context of its
// own (a private D-Bus connection, linux/dbus_frame.hpp; nothing for local system calls,
// linux/local_frame.hpp), entered as its first step and left as its last; every failure of that work is reported as
// "Windows reported {}. Try Windows Settings.".
//
// A failure keeps the vocabulary the message rules read: a negative 32-bit result code and the
// error object that the failing call left, if any. The D-Bus backend turns a GError into one
// (`failure_from_gerror`), an errno into one without an object (`failure_from_errno`).
//
// Use in a job (the frame's backend is given to the job by its subsystem):
//
//     Outcome<RadioInfo> radio_info_job(RuntimeFrame& frame, ...) {
//         return with_runtime_frame<RadioInfo>(frame, [&]() -> Outcome<RadioInfo> {
//             ...;  // the job's calls; every object it makes is released when this returns
//             if (failed) return Message{winrt_error_text(failure, frame)};
//         });
//     }
//
// An operation that a job awaits (started by it, or on the event-loop thread through
// main_thread_request.hpp) is an `AsyncOperation<T>`, completed once from any thread and awaited
// with `await_operation`, which has no time-out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "tasks/job.hpp"

namespace orvel::tasks {

// What a service said about a failure (UTF-8; invalid sequences are replaced when the text is made).
struct ErrorObject {
    // The detailed form, when the object offers it: a description and a restricted description.
    struct Details {
        std::optional<std::string> description;
        std::optional<std::string> restricted_description;
    };
    std::optional<Details> details;
    std::optional<std::string> description;  // the plain description
};

struct RuntimeFailure {
    std::int32_t code = 0;  // negative
    std::optional<ErrorObject> error;
};

// The system's own text for a result code that came without an error object.
class SystemMessages {
public:
    virtual ~SystemMessages() = default;
    // `id` is the code, with the flag of a mapped kernel status cleared and `kernel_status` set
    // instead. Empty when the system has no text for it.
    virtual std::string system_text(std::uint32_t id, bool kernel_status) = 0;
};

inline constexpr std::uint32_t kKernelStatusFlag = 0x10000000;

// "Windows reported {}. Try Windows Settings." with the failure's message: the error object's
// restricted description when not empty, else its description, else its plain description; the
// system text only when there is no object. Trailing tabs, line breaks and spaces are cut.
std::string winrt_error_text(const RuntimeFailure& failure, SystemMessages& messages);

// The per-job context: entered once on the job's worker thread before its first call, left once
// after its last, only when entering succeeded.
class RuntimeFrame : public SystemMessages {
public:
    virtual std::optional<RuntimeFailure> enter() = 0;
    virtual void leave() = 0;
};

// Runs `body` (returning Outcome<T>) inside the frame. A failed enter answers its text and never
// leaves; otherwise the frame is left after the body returned, whatever its outcome.
template <class T, class Body>
Outcome<T> with_runtime_frame(RuntimeFrame& frame, Body&& body) {
    if (auto failure = frame.enter()) return Message{winrt_error_text(*failure, frame)};
    Outcome<T> outcome = body();
    frame.leave();
    return outcome;
}

enum class AsyncStatus { Started = 0, Completed = 1, Canceled = 2, Error = 3 };

// An operation in flight: completed (or failed) once, from any thread.
template <class T>
class AsyncOperation {
public:
    void complete(T value) { finish(AsyncStatus::Completed, std::move(value)); }
    void fail(RuntimeFailure failure, AsyncStatus status = AsyncStatus::Error) { finish(status, std::move(failure)); }

    AsyncStatus status() const {
        std::lock_guard lock(mutex_);
        return status_;
    }
    // Blocks until the operation is no longer Started; no time-out.
    void wait_done() const {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return status_ != AsyncStatus::Started; });
    }
    // The result of a finished operation: its value, or the failure it ended with.
    std::variant<T, RuntimeFailure> results() {
        std::lock_guard lock(mutex_);
        if (status_ == AsyncStatus::Completed) return std::get<T>(std::move(result_));
        if (auto* failure = std::get_if<RuntimeFailure>(&result_)) return *failure;
        return RuntimeFailure{kIllegalStateChange, std::nullopt};
    }

private:
    static constexpr std::int32_t kIllegalStateChange = static_cast<std::int32_t>(0x8000000D);

    void finish(AsyncStatus status, std::variant<std::monostate, T, RuntimeFailure> result) {
        std::lock_guard lock(mutex_);
        if (status_ != AsyncStatus::Started) return;  // completes once
        status_ = status;
        result_ = std::move(result);
        done_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable done_;
    AsyncStatus status_ = AsyncStatus::Started;
    std::variant<std::monostate, T, RuntimeFailure> result_;
};

// The blocking wait of a job on an operation: waits while it is Started, then takes its results.
template <class T>
std::variant<T, RuntimeFailure> await_operation(AsyncOperation<T>& operation) {
    if (operation.status() == AsyncStatus::Started) operation.wait_done();
    return operation.results();
}

}  // namespace orvel::tasks
