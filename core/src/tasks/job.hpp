// The background-job frame of the station commands. A station command's task reads its
// arguments, hands all of its blocking work to the runtime's blocking pool as one job, and answers
// the page from the job's outcome: the value as JSON, or the job's text unchanged.
//
// How a station command is built on it (the dispatcher's table names `start_task<body>`):
//
//     void radio_info(shell::Call& call) {            // runs as a task on the runtime
//         auto kind = shell::arg_string(call, "kind");  // arguments in their reading order;
//         if (!kind) return;                            //   a rejection ends the command here
//         tasks::run_job(call, shell::Holds::Nothing,   // or the connection the job opens
//                        [kind = std::move(*kind)] { return radio_info_job(kind); },
//                        serialize_radio_info);         // std::string(const RadioInfo&)
//     }
//     CommandEntry{"radio_info", tasks::start_task<radio_info>}   // in app/commands.cpp
//
// A job returns `Outcome<T>`: a T, or a `Message` for the user. A job with no value returns
// `Outcome<Nothing>` and is run with `run_job(call, holds, job)`, which answers null.
//
// `holds` names the connection the job opens (the display, the system bus for one service) or
// none: the runtime runs only a few jobs holding one service's connections at once and queues the
// rest, so that a burst of commands cannot use up the clients that the display or the bus admits.
// Each service's jobs take their turns apart from the others', so a service that hangs holds up
// only its own station.
//
// The backends a job needs reach it as a services record registered with the application at
// start (`app.manage(std::shared_ptr<Services>)`, read in the command with
// `shell::arg_state<Services>(call)`), as tasks/stations.hpp does for the window commands; the
// Linux record is made in the subsystem's linux/services.cpp and registered by app/run.cpp and
// tests/tools/orvel_call.cpp. Jobs that talk to D-Bus run in the runtime frame of
// runtime_frame.hpp (linux/dbus_frame.hpp); requests started on the event-loop thread go
// through main_thread_request.hpp.
//
// Jobs share nothing and take no lock; any number may be under way at once. A job that throws ends the
// process: its failures are outcomes, never exceptions.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "shell/shell.hpp"

namespace orvel::tasks {

// A text for the user, passed to the page unchanged.
struct Message {
    std::string text;
    bool operator==(const Message&) const = default;
};

using Nothing = std::monostate;  // the value of a job that answers null

template <class T>
using Outcome = std::variant<T, Message>;

// The outcome of a job that the runtime dropped without running it to its end.
inline constexpr std::string_view kJobDropped = "Windows did not complete the request.";

namespace detail {

// Hands `done` exactly one outcome: the job's, or the dropped text when the last copy of the job
// goes away without having run.
template <class T>
class OutcomeSlot {
public:
    explicit OutcomeSlot(std::function<void(Outcome<T>)> done) : done_(std::move(done)) {}
    OutcomeSlot(const OutcomeSlot&) = delete;
    OutcomeSlot& operator=(const OutcomeSlot&) = delete;
    ~OutcomeSlot() {
        if (done_) done_(Message{std::string(kJobDropped)});
    }
    void deliver(Outcome<T> outcome) { std::exchange(done_, nullptr)(std::move(outcome)); }

private:
    std::function<void(Outcome<T>)> done_;
};

template <class Job>
using job_value_t = std::variant_alternative_t<0, std::invoke_result_t<Job&>>;

}  // namespace detail

// Queues `job` on the runtime's blocking pool; `done` receives its outcome on the worker that ran
// it, or "Windows did not complete the request." wherever the pool let go of it unrun. Nothing
// waits with a time-out and nothing cancels the job.
template <class T>
void run_blocking(shell::TaskRuntime& runtime, shell::Holds holds, std::function<Outcome<T>()> job,
                  std::function<void(Outcome<T>)> done) {
    auto slot = std::make_shared<detail::OutcomeSlot<T>>(std::move(done));
    // noexcept: an exception out of a job is an internal fault and ends the process.
    runtime.spawn_blocking([slot = std::move(slot), job = std::move(job)]() noexcept { slot->deliver(job()); },
                           holds);
}

// Answers the call from an outcome: the value through `write` (a JSON text), or the message as
// the rejection, unchanged.
template <class T, class Write>
void answer(shell::Responder& responder, Outcome<T> outcome, const Write& write) {
    if (auto* message = std::get_if<Message>(&outcome)) {
        responder.reject(std::move(message->text));
    } else {
        responder.resolve(write(std::get<0>(outcome)));
    }
}

inline std::string write_nothing(const Nothing&) { return "null"; }

// The rest of a station command once its arguments are read: runs `job` as a background job of
// the call's runtime and answers the call from its outcome.
template <class Job, class Write>
void run_job(shell::Call& call, shell::Holds holds, Job job, Write write) {
    using T = detail::job_value_t<Job>;
    run_blocking<T>(call.app->runtime(), holds, std::function<Outcome<T>()>(std::move(job)),
                    [responder = call.responder, write = std::move(write)](Outcome<T> outcome) {
                        answer(*responder, std::move(outcome), write);
                    });
}

template <class Job>
void run_job(shell::Call& call, shell::Holds holds, Job job) {
    run_job(call, holds, std::move(job), write_nothing);
}

// The dispatcher's entry of a station command: moves the call into a task on the call's runtime,
// which runs `Body` (read the arguments, then `run_job`), and returns at once.
template <void (*Body)(shell::Call&)>
void start_task(shell::Call& call) {
    call.app->runtime().spawn([call = std::move(call)]() mutable { Body(call); });
}

}  // namespace orvel::tasks
