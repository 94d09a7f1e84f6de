// The shell's task runtime: command tasks run on a few long-lived runtime threads; the blocking
// work they hand off runs on pools that make threads on demand and let idle ones retire. A job
// that holds a connection to the display or to a service on the system bus runs on that
// service's own small pool, so that a burst of commands never takes more of the display's or the
// bus's clients than those pools together hold; the rest queue. A service that hangs holds only
// its own pool: the other stations' jobs go on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "shell/shell.hpp"

namespace orvel::shell {

// A queue of jobs served by detached threads. With `fixed` set, `min_threads` threads start at
// once and stay; otherwise a thread is made whenever a job finds no idle one, and a thread idle
// for `idle_timeout` retires.
class ThreadPool {
public:
    struct Options {
        const char* thread_name = "orvel-pool";
        std::size_t min_threads = 0;
        std::size_t max_threads = 512;
        std::chrono::milliseconds idle_timeout{10'000};
        bool fixed = false;
    };

    explicit ThreadPool(Options options);
    // Runs the queued jobs, then waits for every thread to end.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // False when no thread could be made for it; the job was then not queued.
    bool submit(std::function<void()> job);

    std::size_t threads() const;       // alive now
    std::size_t peak_threads() const;  // most alive at once
    std::size_t idle_threads() const;  // alive and waiting for a job

private:
    bool start_thread_locked();
    void worker();

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable gone_;
    std::deque<std::function<void()>> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    std::size_t peak_ = 0;
    bool stopping_ = false;
};

// How many jobs hold a connection to one service at once; the bus's two services hold twice that.
inline constexpr std::size_t kConnectionsPerService = 8;

class ThreadTaskRuntime final : public TaskRuntime {
public:
    ThreadTaskRuntime();
    ThreadTaskRuntime(ThreadPool::Options tasks, ThreadPool::Options blocking,
                      std::size_t connections_per_service = kConnectionsPerService);

    void spawn(std::function<void()> task) override;
    void spawn_blocking(std::function<void()> job, Holds holds) override;

    const ThreadPool& tasks() const { return tasks_; }
    const ThreadPool& blocking() const { return blocking_; }
    const ThreadPool& display() const { return display_; }
    const ThreadPool& wifi() const { return wifi_; }
    const ThreadPool& bluetooth() const { return bluetooth_; }

private:
    ThreadPool& pool_for(Holds holds);

    // Declared first so they are destroyed last: tasks still running may hand them jobs.
    ThreadPool blocking_;
    ThreadPool display_;
    ThreadPool wifi_;
    ThreadPool bluetooth_;
    ThreadPool tasks_;
};

}  // namespace orvel::shell
