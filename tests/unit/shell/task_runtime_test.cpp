// The task runtime: every job runs; the blocking pool grows to one thread per job that is
// waiting, and its idle threads retire; jobs holding a connection run a few at a time.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

#include "shell/task_runtime.hpp"

namespace orvel::shell {
namespace {

using namespace std::chrono_literals;

// Counts down to zero; waits until it gets there.
class Latch {
public:
    explicit Latch(int n) : n_(n) {}
    void arrive() {
        std::lock_guard lock(m_);
        if (--n_ <= 0) cv_.notify_all();
    }
    bool wait(std::chrono::seconds limit = 20s) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, limit, [&] { return n_ <= 0; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int n_;
};

std::string thread_name() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(ThreadPool, GrowsToOneThreadPerBlockedJob) {
    constexpr int kJobs = 48;
    ThreadPool pool({.thread_name = "test-blocking", .max_threads = 512, .idle_timeout = 5s});
    Latch started(kJobs), release(1), finished(kJobs);
    for (int i = 0; i < kJobs; ++i) {
        ASSERT_TRUE(pool.submit([&] {
            started.arrive();
            release.wait();
            finished.arrive();
        }));
    }
    // Every job is running at once, which takes one thread each.
    ASSERT_TRUE(started.wait());
    EXPECT_EQ(pool.peak_threads(), static_cast<std::size_t>(kJobs));
    release.arrive();
    ASSERT_TRUE(finished.wait());
}

TEST(ThreadPool, ReusesIdleThreads) {
    ThreadPool pool({.thread_name = "test-blocking", .max_threads = 512, .idle_timeout = 5s});
    for (int i = 0; i < 20; ++i) {
        Latch done(1);
        ASSERT_TRUE(pool.submit([&] { done.arrive(); }));
        ASSERT_TRUE(done.wait());
        // The job signals before its thread is back waiting; let it get there.
        for (int n = 0; n < 2000 && pool.idle_threads() != pool.threads(); ++n) std::this_thread::sleep_for(1ms);
    }
    // One job at a time, each submitted once the last thread is idle again, needs one thread.
    EXPECT_EQ(pool.peak_threads(), 1u);
}

TEST(ThreadPool, IdleThreadsRetire) {
    ThreadPool pool({.thread_name = "test-blocking", .max_threads = 512, .idle_timeout = 20ms});
    Latch done(8);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(pool.submit([&] { done.arrive(); }));
    ASSERT_TRUE(done.wait());
    for (int i = 0; i < 1000 && pool.threads() > 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(pool.threads(), 0u);
    // And the pool still works afterwards.
    Latch again(1);
    ASSERT_TRUE(pool.submit([&] { again.arrive(); }));
    EXPECT_TRUE(again.wait());
}

TEST(ThreadPool, EveryQueuedJobRunsBeforeDestruction) {
    std::atomic<int> ran{0};
    {
        ThreadPool pool({.thread_name = "test-fixed", .min_threads = 2, .max_threads = 2, .fixed = true});
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(pool.submit([&] { ran.fetch_add(1); }));
        EXPECT_LE(pool.peak_threads(), 2u);
    }
    EXPECT_EQ(ran.load(), 1000);
}

TEST(ThreadPool, AThrowingJobLeavesThePoolWorking) {
    ThreadPool pool({.thread_name = "test-fixed", .min_threads = 1, .max_threads = 1, .fixed = true});
    Latch done(1);
    ASSERT_TRUE(pool.submit([] { throw std::runtime_error("job failed"); }));
    ASSERT_TRUE(pool.submit([&] { done.arrive(); }));
    EXPECT_TRUE(done.wait());
}

TEST(ThreadTaskRuntime, TasksAndBlockingJobsRunOnTheirOwnNamedThreads) {
    ThreadTaskRuntime runtime;
    constexpr int kTasks = 16;
    Latch done(kTasks);
    std::mutex m;
    std::vector<std::string> task_threads, job_threads;
    for (int i = 0; i < kTasks; ++i) {
        runtime.spawn([&] {
            {
                std::lock_guard lock(m);
                task_threads.push_back(thread_name());
            }
            // A task hands its blocking work to the pool and waits for it, as command tasks do.
            Latch job(1);
            runtime.spawn_blocking(
                [&] {
                    {
                        std::lock_guard lock(m);
                        job_threads.push_back(thread_name());
                    }
                    job.arrive();
                },
                Holds::Nothing);
            job.wait();
            done.arrive();
        });
    }
    ASSERT_TRUE(done.wait());
    std::lock_guard lock(m);
    ASSERT_EQ(task_threads.size(), static_cast<std::size_t>(kTasks));
    ASSERT_EQ(job_threads.size(), static_cast<std::size_t>(kTasks));
    for (const auto& n : task_threads) EXPECT_EQ(n, "orvel-runtime");
    for (const auto& n : job_threads) EXPECT_EQ(n, "orvel-blocking");
    EXPECT_LE(runtime.tasks().peak_threads(), 4u);
}

constexpr Holds kServices[] = {Holds::Display, Holds::WifiService, Holds::BluetoothService};

ThreadTaskRuntime runtime_with(std::size_t at_once) {
    return ThreadTaskRuntime({.thread_name = "test-runtime", .min_threads = 2, .max_threads = 2, .fixed = true},
                             {.thread_name = "test-blocking", .max_threads = 512, .idle_timeout = 5s}, at_once);
}

// A burst of jobs that each hold a connection: at most a few run at once per service, the rest
// wait their turn and all run; jobs holding nothing, and the other services', are not held up.
TEST(ThreadTaskRuntime, JobsHoldingAConnectionRunAFewAtATimePerService) {
    constexpr int kJobs = 200;
    constexpr std::size_t kAtOnce = 8;
    auto runtime = runtime_with(kAtOnce);
    std::mutex m;
    std::condition_variable changed;
    std::map<Holds, std::size_t> running, most;
    Latch gate(1), finished(static_cast<int>(std::size(kServices)) * kJobs);
    auto job = [&](Holds holds) {
        return [&, holds] {
            {
                std::lock_guard lock(m);
                most[holds] = std::max(most[holds], ++running[holds]);
                changed.notify_all();
            }
            gate.wait(60s);
            {
                std::lock_guard lock(m);
                --running[holds];
            }
            finished.arrive();
        };
    };
    for (int i = 0; i < kJobs; ++i) {
        for (auto holds : kServices) runtime.spawn_blocking(job(holds), holds);
    }
    {
        // Every service fills up to its bound and the rest queue.
        std::unique_lock lock(m);
        EXPECT_TRUE(changed.wait_for(lock, 30s, [&] {
            return std::ranges::all_of(kServices, [&](Holds holds) { return running[holds] == kAtOnce; });
        }));
    }
    // Meanwhile a job holding nothing still runs.
    Latch plain(1);
    runtime.spawn_blocking([&] { plain.arrive(); }, Holds::Nothing);
    EXPECT_TRUE(plain.wait());
    gate.arrive();
    ASSERT_TRUE(finished.wait(60s));
    for (auto holds : kServices) EXPECT_EQ(most[holds], kAtOnce);
    for (const auto* pool : {&runtime.display(), &runtime.wifi(), &runtime.bluetooth()})
        EXPECT_LE(pool->peak_threads(), kAtOnce);
}

// A service that never answers keeps its jobs running and queued; another service's job, sent
// after all of them, runs at once, whichever service hangs.
TEST(ThreadTaskRuntime, AHungServiceHoldsNoJobOfAnother) {
    constexpr std::size_t kAtOnce = 4;
    for (auto hung : kServices) {
        auto runtime = runtime_with(kAtOnce);
        Latch release(1), ended(static_cast<int>(3 * kAtOnce));
        for (std::size_t i = 0; i < 3 * kAtOnce; ++i) {
            runtime.spawn_blocking(
                [&] {
                    release.wait(60s);
                    ended.arrive();
                },
                hung);
        }
        for (auto other : kServices) {
            if (other == hung) continue;
            Latch ran(1);
            runtime.spawn_blocking([&] { ran.arrive(); }, other);
            EXPECT_TRUE(ran.wait()) << static_cast<int>(other) << " waited on " << static_cast<int>(hung);
        }
        release.arrive();
        ASSERT_TRUE(ended.wait(60s));
    }
}

}  // namespace
}  // namespace orvel::shell
