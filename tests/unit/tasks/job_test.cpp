// The background-job frame: one outcome per job, the value as JSON, the text unchanged, and the
// dropped job's text; the runtime frame's enter/leave balance; the event-loop request's channel.
#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_shell.hpp"
#include "shell/args.hpp"
#include "tasks/job.hpp"
#include "tasks/main_thread_request.hpp"
#include "tasks/runtime_frame.hpp"

namespace orvel::tasks {
namespace {

using fakes::FakeApp;
using fakes::make_call;
using fakes::responder_of;
using namespace std::chrono_literals;

// Runs every job the fake runtime holds, the ones they queue included.
void run_all(FakeApp& app) {
    while (!app.tasks.tasks.empty()) {
        // The task is moved out and erased before it runs, because running it may append to this
        // vector and so move its elements.
        auto task = std::move(app.tasks.tasks.front());
        app.tasks.tasks.erase(app.tasks.tasks.begin());
        task();
    }
}

std::string write_number(const int& n) { return std::to_string(n); }

TEST(RunJob, AnswersTheValueAsJsonAndTheTextUnchanged) {
    FakeApp app;
    auto value = make_call(app, "task_list");
    // The writer turns the int into JSON text, so 42 is answered as the two characters 42, without
    // quotes.
    run_job(value, shell::Holds::Nothing, [] { return Outcome<int>{42}; }, write_number);
    auto text = make_call(app, "task_list");
    // An Outcome holding a Message becomes a rejection, and the writer is not used. The spaces,
    // tags and newline show that the text is neither trimmed nor escaped.
    run_job(text, shell::Holds::Display, [] { return Outcome<int>{Message{"  It said <b>no</b>.\n"}}; }, write_number);
    auto nothing = make_call(app, "task_action");
    // A job with no value needs no writer and resolves to JSON null.
    run_job(nothing, shell::Holds::WifiService, [] { return Outcome<Nothing>{}; });
    // Each job reaches the runtime with the connection it holds.
    EXPECT_EQ(app.tasks.blocking_holds,
              (std::vector<shell::Holds>{shell::Holds::Nothing, shell::Holds::Display, shell::Holds::WifiService}));
    // The holds checked above were recorded when the jobs were queued; the jobs themselves run and
    // answer from here on.
    run_all(app);
    EXPECT_EQ(responder_of(value).resolved, "42");
    EXPECT_EQ(responder_of(text).rejected, "  It said <b>no</b>.\n");
    EXPECT_EQ(responder_of(nothing).resolved, "null");
    for (auto* call : {&value, &text, &nothing}) EXPECT_EQ(responder_of(*call).answers, 1);
}

TEST(RunJob, AJobDroppedUnrunAnswersThatWindowsDidNotComplete) {
    FakeApp app;
    auto call = make_call(app, "task_list");
    bool ran = false;
    run_job(call, shell::Holds::Nothing, [&] { ran = true; return Outcome<int>{1}; }, write_number);
    ASSERT_EQ(app.tasks.tasks.size(), 1u);
    EXPECT_EQ(responder_of(call).answers, 0);  // queued: no answer yet
    // Destroying the queued closure is all that happens here, so the rejection must come from
    // something the closure owns being released without having answered.
    app.tasks.tasks.clear();
    EXPECT_FALSE(ran);
    EXPECT_EQ(responder_of(call).rejected, "Windows did not complete the request.");
}

// On a missing key this returns without answering, because arg_string has already rejected the
// call by then. The key is copied into the job, which runs after this function has returned.
void read_and_run(shell::Call& call) {
    auto key = shell::arg_string(call, "key");
    if (!key) return;
    run_job(call, shell::Holds::Nothing, [key = *key] { return Outcome<Nothing>{}; });
}

TEST(StartTask, TheTaskReadsItsArgumentsAndAMissingOneStartsNoJob) {
    FakeApp app;
    // The call carries an argument, but under another name, so the lookup of "key" fails.
    auto call = make_call(app, "task_action", {{"action", "close"}});
    // Taken before start_task so that the answer can be read without going through the call again.
    auto responder = call.responder;
    start_task<read_and_run>(call);
    ASSERT_EQ(app.tasks.tasks.size(), 1u);  // the task; nothing has read the arguments yet
    EXPECT_EQ(static_cast<fakes::FakeResponder&>(*responder).answers, 0);
    // The task is run in place and not removed from the vector, so a size of 1 afterwards is the
    // task itself; a queued job would have made it 2.
    app.tasks.tasks.front()();
    EXPECT_EQ(app.tasks.tasks.size(), 1u);  // no job was queued
    EXPECT_EQ(static_cast<fakes::FakeResponder&>(*responder).rejected,
              "Command task_action is missing its argument key.");
}

// ---- the runtime frame's message -------------------------------------------------------------

struct Messages : SystemMessages {
    std::string text;
    // Records each request as the id and flag it came with, so tests can check both whether the
    // system was asked and with what.
    std::vector<std::pair<std::uint32_t, bool>> asked;
    std::string system_text(std::uint32_t id, bool kernel_status) override {
        asked.emplace_back(id, kernel_status);
        return text;
    }
};

// The first two arguments fill the details, and the third is the object's own description, which
// sits outside them.
ErrorObject detailed(std::optional<std::string> description, std::optional<std::string> restricted,
                     std::optional<std::string> plain = std::nullopt) {
    return ErrorObject{ErrorObject::Details{std::move(description), std::move(restricted)}, std::move(plain)};
}

TEST(WinrtErrorText, TakesTheObjectsWordsOrTheSystemText) {
    // The same code serves all the rows, so the differences in the text come from the error object
    // and the system's words. As a signed 32-bit value it is negative.
    const std::int32_t code = static_cast<std::int32_t>(0x80070005);
    struct Case {
        std::optional<ErrorObject> error;
        std::string system;
        std::string expected;
    };
    // The restricted description is preferred, then the detailed one, then the plain one, and an
    // empty string counts as missing: the second row has "" as restricted and falls back to
    // "Access is denied". Whitespace is trimmed at the end only, so " two\nlines \t\v\f" loses its
    // last four characters but keeps the leading space and the inner newline. A full stop in the
    // text stays, which gives "denied..", and a byte that is not UTF-8 becomes the three bytes of
    // U+FFFD.
    const Case cases[] = {
        {detailed("Access is denied.", "The radio is off"), "", "Windows reported The radio is off. Try Windows Settings."},
        {detailed("Access is denied", ""), "", "Windows reported Access is denied. Try Windows Settings."},
        {detailed(std::nullopt, std::nullopt, "Plain words"), "", "Windows reported Plain words. Try Windows Settings."},
        {detailed("", std::nullopt, "Plain words"), "", "Windows reported Plain words. Try Windows Settings."},
        {ErrorObject{std::nullopt, "Not detailed"}, "", "Windows reported Not detailed. Try Windows Settings."},
        // An object with no words: empty, and the system text is not consulted.
        {ErrorObject{}, "System words", "Windows reported . Try Windows Settings."},
        {std::nullopt, "", "Windows reported . Try Windows Settings."},
        {std::nullopt, "Access is denied.\r\n", "Windows reported Access is denied.. Try Windows Settings."},
        {std::nullopt, " two\nlines \t\v\f", "Windows reported  two\nlines. Try Windows Settings."},
        {detailed(std::nullopt, "bad \xff byte"), "", "Windows reported bad \xef\xbf\xbd byte. Try Windows Settings."},
    };
    for (const auto& c : cases) {
        Messages messages;
        messages.text = c.system;
        EXPECT_EQ(winrt_error_text({code, c.error}, messages), c.expected) << c.expected;
        // The presence of an object decides, not its content: even an empty one means no request
        // to the system, and no object means exactly one.
        EXPECT_EQ(messages.asked.size(), c.error ? 0u : 1u) << c.expected;
    }
}

TEST(WinrtErrorText, AKernelStatusCodeAsksWithoutItsFlag) {
    Messages messages;
    messages.text = "The device is not ready.";
    // The flag is bit 0x10000000. Clearing it turns 0xD0000022 into 0xC0000022, asked for as a
    // kernel status; 0x80070015 lacks the bit and goes through unchanged with false.
    winrt_error_text({static_cast<std::int32_t>(0xD0000022), std::nullopt}, messages);
    winrt_error_text({static_cast<std::int32_t>(0x80070015), std::nullopt}, messages);
    ASSERT_EQ(messages.asked.size(), 2u);
    EXPECT_EQ(messages.asked[0], std::make_pair(0xC0000022u, true));
    EXPECT_EQ(messages.asked[1], std::make_pair(0x80070015u, false));
}

// ---- entering and leaving ----------------------------------------------------------------------

struct FakeFrame : RuntimeFrame {
    // Left empty, enter succeeds; set, enter answers this failure.
    std::optional<RuntimeFailure> failure;
    // Held writes to this log too, which puts the frame's steps and the release of a job's objects
    // in one order.
    std::vector<std::string> log;
    std::optional<RuntimeFailure> enter() override {
        log.push_back("enter");
        return failure;
    }
    void leave() override { log.push_back("leave"); }
    std::string system_text(std::uint32_t, bool) override { return "Class not registered"; }
};

// Stands in for an object a job holds while it runs. It logs from its destructor through a
// reference, so the frame that owns the log must outlive it.
struct Held {
    std::vector<std::string>& log;
    ~Held() { log.push_back("released"); }
};

TEST(RuntimeFrame, LeavesOnceAfterTheJobsObjectsWhateverItsOutcome) {
    for (bool fails : {false, true}) {
        FakeFrame frame;
        auto outcome = with_runtime_frame<int>(frame, [&]() -> Outcome<int> {
            Held held{frame.log};
            if (fails) return Message{"failed"};
            return 7;
        });
        // "released" must come before "leave": objects obtained from the runtime have to go while
        // it is still entered. The order is the same for a value and for a message.
        EXPECT_EQ(frame.log, (std::vector<std::string>{"enter", "released", "leave"}));
        EXPECT_EQ(outcome, fails ? Outcome<int>{Message{"failed"}} : Outcome<int>{7});
    }
}

TEST(RuntimeFrame, AFailedEnterAnswersItsTextAndNeverLeaves) {
    FakeFrame frame;
    // Without an error object, the text comes from the frame's system_text, so the frame is asked
    // for words even though entering it failed.
    frame.failure = RuntimeFailure{static_cast<std::int32_t>(0x80040154), std::nullopt};
    bool ran = false;
    auto outcome = with_runtime_frame<int>(frame, [&]() -> Outcome<int> { ran = true; return 1; });
    EXPECT_FALSE(ran);
    // A leave here would undo an enter that did not take effect.
    EXPECT_EQ(frame.log, std::vector<std::string>{"enter"});
    EXPECT_EQ(std::get<Message>(outcome).text, "Windows reported Class not registered. Try Windows Settings.");
}

// ---- operations ------------------------------------------------------------------------------

TEST(AwaitOperation, WaitsForACompletionFromAnotherThread) {
    AsyncOperation<int> operation;
    std::thread completer([&] {
        // The pause makes it likely that the main thread is already waiting when the completion
        // arrives.
        std::this_thread::sleep_for(20ms);
        operation.complete(5);
        operation.complete(6);  // completes once
    });
    auto result = await_operation(operation);
    // The thread refers to the operation on this stack, so it must be joined before the test
    // returns.
    completer.join();
    EXPECT_EQ(std::get<int>(result), 5);
}

TEST(AwaitOperation, AFailedOrCancelledOperationReportsItsFailure) {
    AsyncOperation<int> failed;
    // The failure is set before anyone waits, so the operation has to keep it for a later await.
    failed.fail({-5, ErrorObject{std::nullopt, "gone"}});
    EXPECT_EQ(std::get<RuntimeFailure>(await_operation(failed)).error->description, "gone");
    AsyncOperation<int> cancelled;
    // A cancelled operation is awaited like a failed one and yields its failure; only the status
    // tells the two apart.
    cancelled.fail({-6, std::nullopt}, AsyncStatus::Canceled);
    EXPECT_EQ(cancelled.status(), AsyncStatus::Canceled);
    EXPECT_EQ(std::get<RuntimeFailure>(await_operation(cancelled)).code, -6);
}

// ---- the event-loop request ------------------------------------------------------------------

class MainThreadRequest : public testing::Test {
protected:
    using Request = std::variant<std::shared_ptr<AsyncOperation<int>>, Message>;

    // Runs the request on a worker, as a job does, so the test can play the event loop.
    void start(std::function<Started<int>()> begin, std::chrono::milliseconds wait = kMainThreadWait) {
        // The worker writes result, and the test reads it only after joining in finish, so that
        // member needs no lock.
        worker = std::thread([this, begin = std::move(begin), wait] {
            result = request_on_main_thread<int>(app, begin, frame, wait);
        });
    }
    // Waits until the closure is posted and hands it over.
    std::function<void()> posted() {
        // Loops until something is posted, so a test whose post is refused must not call it.
        for (;;) {
            {
                std::lock_guard lock(app.main_thread_mutex);
                if (!app.main_thread.empty()) {
                    // Moving the closure out and clearing the queue leaves the caller as its
                    // holder, so letting go of the returned function destroys it, as the
                    // dropped-closure test needs.
                    auto task = std::move(app.main_thread.front());
                    app.main_thread.clear();
                    return task;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    Request finish() {
        // Must be called once in each test that starts a worker: a second join throws, and
        // destroying a thread that is still joinable ends the process.
        worker.join();
        return result;
    }

    FakeApp app;
    FakeFrame frame;
    std::thread worker;
    Request result;
};

TEST_F(MainThreadRequest, ReturnsTheOperationStartedOnTheEventLoop) {
    auto operation = std::make_shared<AsyncOperation<int>>();
    std::thread::id started_on;
    start([&]() -> Started<int> {
        started_on = std::this_thread::get_id();
        return operation;
    });
    // Runs the closure on the test's thread, which plays the event loop; the thread id checked
    // below depends on that.
    posted()();
    // The request hands back the very operation that was started, without waiting for it to
    // complete.
    EXPECT_EQ(std::get<0>(finish()), operation);
    EXPECT_EQ(started_on, std::this_thread::get_id());
}

TEST_F(MainThreadRequest, AFailedStartAnswersItsMessage) {
    start([]() -> Started<int> { return RuntimeFailure{-1, ErrorObject{std::nullopt, "Pairing is refused\n"}}; });
    posted()();
    EXPECT_EQ(std::get<Message>(finish()).text, "Windows reported Pairing is refused. Try Windows Settings.");
}

TEST_F(MainThreadRequest, ADroppedClosureIsBusyAtOnce) {
    // If this start ran, the text would begin with "Windows reported", so the busy message shows
    // that it did not.
    start([]() -> Started<int> { return RuntimeFailure{-1, std::nullopt}; });
    auto closure = posted();
    closure = nullptr;  // the event loop let go of it unrun
    EXPECT_EQ(std::get<Message>(finish()).text, "The window is busy.");
}

TEST_F(MainThreadRequest, ALateStartIsBusyAndItsOperationIsReleasedUnawaited) {
    auto operation = std::make_shared<AsyncOperation<int>>();
    bool ran = false;
    // The short wait runs out while the test holds the closure without running it.
    start([&]() -> Started<int> { ran = true; return operation; }, 30ms);
    auto closure = posted();
    EXPECT_EQ(std::get<Message>(finish()).text, "The window is busy.");
    closure();  // the blocked event loop gets to it later: the start still happens
    // Released before the count is taken, because the closure may hold what the start returned.
    // The start lambda captures by reference and adds nothing, so a count of 1 is the test's own
    // pointer.
    closure = nullptr;
    EXPECT_TRUE(ran);
    EXPECT_EQ(operation.use_count(), 1);  // nothing kept it
}

TEST_F(MainThreadRequest, APostTheShellRefusesAnswersTheShellsText) {
    // Set before the worker starts, since the worker's post is what meets it.
    app.post_error = "The event loop has ended.";
    auto held = std::make_shared<int>(0);
    // The start closure becomes the owner of held, so watch expires only when no copy of that
    // closure is left in the worker or the queue.
    std::weak_ptr<int> watch = held;
    start([held = std::move(held)]() -> Started<int> { return RuntimeFailure{-1, std::nullopt}; });
    EXPECT_EQ(std::get<Message>(finish()).text, "The event loop has ended.");
    EXPECT_TRUE(watch.expired());  // the closure and what it owned are gone
}

}  // namespace
}  // namespace orvel::tasks
