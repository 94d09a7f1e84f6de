/*
 * Runs jobs on detached threads, with one mutex per pool guarding its queue, counters and stop
 * flag. submit appends a job and makes a thread when the idle ones are already spoken for; worker
 * takes jobs from the front and runs them with the mutex released. The runtime on top only picks a
 * pool: command tasks go to the fixed one, blocking work to the pool matching what the job holds.
 * Destroying a pool refuses new jobs and drains the queue first.
 */
#include "shell/task_runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace orvel::shell {

ThreadPool::ThreadPool(Options options) : options_(options) {
    if (!options_.fixed) return;
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < options_.min_threads; ++i)
        if (!start_thread_locked()) break;
}

// Detached threads cannot be joined, so the wait is for the thread count to reach zero. A job must
// not destroy its own pool: its thread is still counted, and the wait would not end.
ThreadPool::~ThreadPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    work_.notify_all();
    gone_.wait(lock, [this] { return threads_ == 0; });
}

bool ThreadPool::submit(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    // Every queued job needs an idle thread of its own, or a new one.
    if (idle_ <= queue_.size() && threads_ < options_.max_threads && !options_.fixed) {
        // A thread counts as idle until it takes a job, so with one idle and one job queued, 1 <=
        // 1 makes a second thread. If that fails, the job waits for the threads already alive.
        if (!start_thread_locked() && threads_ == 0) return false;
    }
    if (threads_ == 0) return false;
    queue_.push_back(std::move(job));
    work_.notify_one();
    return true;
}

std::size_t ThreadPool::threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

std::size_t ThreadPool::peak_threads() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

std::size_t ThreadPool::idle_threads() const {
    std::lock_guard lock(mutex_);
    return idle_;
}

// The caller holds mutex_, so the new thread's worker cannot touch the counters before they
// include it.
bool ThreadPool::start_thread_locked() {
    try {
        std::thread([this] { worker(); }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    ++threads_;
    ++idle_;
    peak_ = std::max(peak_, threads_);
    return true;
}

void ThreadPool::worker() {
    // Linux takes at most 15 characters here and refuses longer names; orvel-bluetooth just fits.
    pthread_setname_np(pthread_self(), options_.thread_name);
    std::unique_lock lock(mutex_);
    for (;;) {
        auto ready = [this] { return stopping_ || !queue_.empty(); };
        if (options_.fixed) {
            work_.wait(lock, ready);
        } else if (!work_.wait_for(lock, options_.idle_timeout, ready)) {
            break;  // idle too long: retire
        }
        if (queue_.empty()) break;  // stopping, and nothing left to run
        auto job = std::move(queue_.front());
        queue_.pop_front();
        --idle_;
        lock.unlock();
        // A job's exception must not cross into the pool; the job owns its own failures.
        try {
            job();
        } catch (...) {
        }
        // This comes before locking because a captured object's destructor may call submit, which
        // takes mutex_.
        job = nullptr;  // release what the job captured before waiting again
        lock.lock();
        ++idle_;
    }
    --idle_;
    --threads_;
    // Notified with mutex_ held, so the destructor cannot go on and destroy gone_ during this
    // call.
    if (threads_ == 0) gone_.notify_all();
}

namespace {

ThreadPool::Options task_options() {
    // hardware_concurrency gives 0 when it cannot tell. One core yields 2 threads, 3 yield 3 and
    // 16 yield 4.
    std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return {.thread_name = "orvel-runtime", .min_threads = std::clamp<std::size_t>(cores, 2, 4),
            .max_threads = 4, .fixed = true};
}

ThreadPool::Options blocking_options() {
    return {.thread_name = "orvel-blocking", .min_threads = 0, .max_threads = 512,
            .idle_timeout = std::chrono::seconds(10), .fixed = false};
}

// The blocking pool's options for the jobs of one service, at most `threads` at once.
ThreadPool::Options connection_options(const ThreadPool::Options& blocking, const char* name, std::size_t threads) {
    auto options = blocking;
    options.thread_name = name;
    options.min_threads = 0;
    // At least one, since a limit of 0 would make submit refuse the jobs.
    options.max_threads = std::max<std::size_t>(1, std::min(threads, blocking.max_threads));
    options.fixed = false;
    return options;
}

}  // namespace

ThreadTaskRuntime::ThreadTaskRuntime() : ThreadTaskRuntime(task_options(), blocking_options()) {}

ThreadTaskRuntime::ThreadTaskRuntime(ThreadPool::Options tasks, ThreadPool::Options blocking,
                                     std::size_t connections_per_service)
    : blocking_(blocking),
      display_(connection_options(blocking, "orvel-display", connections_per_service)),
      wifi_(connection_options(blocking, "orvel-wifi", connections_per_service)),
      bluetooth_(connection_options(blocking, "orvel-bluetooth", connections_per_service)),
      tasks_(tasks) {}

void ThreadTaskRuntime::spawn(std::function<void()> task) { tasks_.submit(std::move(task)); }

void ThreadTaskRuntime::spawn_blocking(std::function<void()> job, Holds holds) {
    pool_for(holds).submit(std::move(job));
}

ThreadPool& ThreadTaskRuntime::pool_for(Holds holds) {
    switch (holds) {
        case Holds::Display:
            return display_;
        case Holds::WifiService:
            return wifi_;
        case Holds::BluetoothService:
            return bluetooth_;
        case Holds::Nothing:
            break;
    }
    return blocking_;
}

}  // namespace orvel::shell
