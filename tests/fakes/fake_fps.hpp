// Fakes of the frame-rate thread's seams: a clock whose sleeps only move its time on, a
// foreground scripted over that time, streams that hold their bytes, and a spawner whose
// children end when the script says.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fps/clock.hpp"
#include "fps/foreground.hpp"
#include "fps/process.hpp"
#include "fps/tool_files.hpp"

namespace orvel::fakes {

using namespace std::chrono_literals;

// Time starts at an arbitrary instant and moves only by sleeping. `on_sleep` runs after each
// sleep with the new time since the start. A sleep first lets the streams that are being read
// reach their end, so that what a reader stores arrives at the time it was started.
class FakeClock final : public Clock {
public:
    std::atomic<int> streams_being_read{0};

    SteadyClock::time_point now() override {
        std::lock_guard lock(mutex_);
        return start() + elapsed_;
    }
    void sleep_for(std::chrono::milliseconds d) override {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (streams_being_read.load() > 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
        std::chrono::nanoseconds at;
        {
            std::lock_guard lock(mutex_);
            elapsed_ += d;
            at = elapsed_;
        }
        sleeps.push_back(d);
        if (on_sleep) on_sleep(at);
    }
    std::chrono::nanoseconds elapsed() {
        std::lock_guard lock(mutex_);
        return elapsed_;
    }
    static SteadyClock::time_point start() { return SteadyClock::time_point{} + 1000h; }

    std::vector<std::chrono::milliseconds> sleeps;
    std::function<void(std::chrono::nanoseconds)> on_sleep;

private:
    std::mutex mutex_;
    std::chrono::nanoseconds elapsed_{0};
};

// The foreground process as a function of the clock's time.
class FakeForeground final : public Foreground {
public:
    FakeForeground(FakeClock& clock, std::function<std::uint32_t(std::chrono::nanoseconds)> script)
        : clock_(clock), script_(std::move(script)) {}
    std::uint32_t window_process() override { return script_(clock_.elapsed()); }

private:
    FakeClock& clock_;
    std::function<std::uint32_t(std::chrono::nanoseconds)> script_;
};

// Its bytes, in reads of at most `chunk` bytes, then the end (or a read error). With a clock, it
// counts as being read until its end.
class StringStream final : public ByteStream {
public:
    explicit StringStream(std::string bytes, std::size_t chunk = 8192, bool error_at_end = false,
                          FakeClock* clock = nullptr)
        : bytes_(std::move(bytes)), chunk_(chunk), error_at_end_(error_at_end), clock_(clock) {
        if (clock_) ++clock_->streams_being_read;
    }
    ~StringStream() override { finish(); }
    std::ptrdiff_t read(char* buf, std::size_t size) override {
        if (pos_ == bytes_.size()) {
            finish();
            return error_at_end_ ? -1 : 0;
        }
        const std::size_t n = std::min({size, chunk_, bytes_.size() - pos_});
        std::memcpy(buf, bytes_.data() + pos_, n);
        pos_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }

private:
    void finish() {
        if (clock_) --clock_->streams_being_read;
        clock_ = nullptr;
    }
    std::string bytes_;
    std::size_t chunk_;
    bool error_at_end_;
    FakeClock* clock_;
    std::size_t pos_ = 0;
};

// Its bytes, then nothing more until the output is cancelled, as a pipe that a descendant of the
// child still holds open. It gives up after 20 s of real time, noting so in `gave_up`.
class HeldStream final : public ByteStream {
public:
    struct Cancel {
        std::mutex mutex;
        std::condition_variable changed;
        bool cancelled = false;
        std::atomic<bool> gave_up{false};
    };
    HeldStream(std::string bytes, std::shared_ptr<Cancel> cancel)
        : bytes_(std::move(bytes)), cancel_(std::move(cancel)) {}
    std::ptrdiff_t read(char* buf, std::size_t size) override {
        if (!bytes_.empty()) {
            const std::size_t n = std::min(size, bytes_.size());
            std::memcpy(buf, bytes_.data(), n);
            bytes_.erase(0, n);
            return static_cast<std::ptrdiff_t>(n);
        }
        std::unique_lock lock(cancel_->mutex);
        if (!cancel_->changed.wait_for(lock, 20s, [&] { return cancel_->cancelled; })) cancel_->gave_up = true;
        return 0;
    }

private:
    std::string bytes_;
    std::shared_ptr<Cancel> cancel_;
};

// What a scripted child does.
struct ChildScript {
    std::string out, err;
    std::chrono::nanoseconds ends_at = std::chrono::nanoseconds::max();  // ends by itself then
    bool ignores_stop = false;  // only its termination ends it
    bool unkillable = false;    // not even that ends it
    bool output_held = false;   // its pipes end only when cancelled, even once it has ended
};

class FakeSpawner final : public Spawner {
public:
    explicit FakeSpawner(FakeClock& clock) : clock_(clock) {}

    // The child for each capture command, in order; a capture beyond them cannot be started.
    std::vector<ChildScript> captures;
    bool stop_fails_to_start = false;
    // What happened, in order: "capture <pid>", "stop <session>", "poll", "terminate", "wait".
    std::vector<std::string> log;

    std::unique_ptr<ChildProcess> spawn(const Command& command) override;

    bool stop_requested = false;
    std::vector<Command> commands;
    // The cancel of the held streams (ChildScript::output_held).
    std::shared_ptr<HeldStream::Cancel> held = std::make_shared<HeldStream::Cancel>();

private:
    friend class FakeChild;
    FakeClock& clock_;
    std::size_t next_ = 0;
};

class FakeChild final : public ChildProcess {
public:
    FakeChild(FakeSpawner& owner, ChildScript script, bool is_stop)
        : owner_(owner), script_(std::move(script)), is_stop_(is_stop) {}

    std::unique_ptr<ByteStream> take_stdout() override { return stream(script_.out); }
    std::unique_ptr<ByteStream> take_stderr() override { return stream(script_.err); }
    ChildState poll() override {
        if (!is_stop_) owner_.log.push_back("poll");
        return ended() ? ChildState::Ended : ChildState::Running;
    }
    void terminate() override {
        owner_.log.push_back(is_stop_ ? "terminate stop" : "terminate");
        terminated_ = true;
    }
    bool wait_for(std::chrono::milliseconds) override {
        if (!is_stop_) owner_.log.push_back("wait");
        return ended();
    }
    void cancel_output() override {
        owner_.log.push_back("cancel");
        std::lock_guard lock(owner_.held->mutex);
        owner_.held->cancelled = true;
        owner_.held->changed.notify_all();
    }

private:
    std::unique_ptr<ByteStream> stream(const std::string& bytes) {
        if (script_.output_held) return std::make_unique<HeldStream>(bytes, owner_.held);
        return std::make_unique<StringStream>(bytes, 8192, false, &owner_.clock_);
    }
    bool ended() {
        if (is_stop_) return true;
        if (script_.unkillable) return false;
        if (terminated_) return true;
        if (owner_.stop_requested && !script_.ignores_stop) return true;
        return owner_.clock_.elapsed() >= script_.ends_at;
    }
    FakeSpawner& owner_;
    ChildScript script_;
    bool is_stop_;
    bool terminated_ = false;
};

inline std::unique_ptr<ChildProcess> FakeSpawner::spawn(const Command& command) {
    commands.push_back(command);
    const bool is_stop = command.args.size() == 3 && command.args[2] == "--terminate_existing_session";
    if (is_stop) {
        log.push_back("stop " + command.args[1]);
        if (stop_fails_to_start) return nullptr;
        stop_requested = true;
        return std::make_unique<FakeChild>(*this, ChildScript{}, true);
    }
    log.push_back("capture " + command.args[3]);
    if (next_ >= captures.size()) return nullptr;
    stop_requested = false;
    return std::make_unique<FakeChild>(*this, captures[next_++], false);
}

// Files in memory; `fail_folder` makes the folder impossible, `read_only` names files that cannot
// be written.
class MemoryToolFiles final : public ToolFiles {
public:
    std::map<std::filesystem::path, std::string> files;
    std::set<std::filesystem::path> executable, read_only;
    bool fail_folder = false;
    int program_writes = 0;

    bool create_folder(const std::filesystem::path&) override { return !fail_folder; }
    std::optional<std::string> read(const std::filesystem::path& file) override {
        const auto it = files.find(file);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    bool is_executable(const std::filesystem::path& file) override { return executable.contains(file); }
    bool make_executable(const std::filesystem::path& file) override {
        executable.insert(file);
        return true;
    }
    bool replace_program(const std::filesystem::path& file, std::span<const unsigned char> bytes) override {
        ++program_writes;
        executable.insert(file);
        return store(file, bytes);
    }
    bool write(const std::filesystem::path& file, std::span<const unsigned char> bytes) override {
        return store(file, bytes);
    }

private:
    bool store(const std::filesystem::path& file, std::span<const unsigned char> bytes) {
        if (read_only.contains(file)) return false;
        files[file] = std::string(bytes.begin(), bytes.end());
        return true;
    }
};

}  // namespace orvel::fakes
