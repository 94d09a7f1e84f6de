// orvel-sample-dump: runs the real sampler and latency probe until the sampler has emitted N
// samples (about N seconds), and prints each `orvel-sample` payload as one JSON line on standard
// output. With --data-dir it also runs the frame-rate thread with DIR as the data folder (its tools
// folder beside the settings), as the executable does, and stops it at the end as the exit handler
// does.
//
//   orvel-sample-dump --seconds N --endpoint A.B.C.D [--inspect N] [--root PATH] [--data-dir DIR]
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "state/state.hpp"
#include "app/window_events.hpp"
#include "fps/linux/services.hpp"
#include "ping/linux/services.hpp"
#include "sampler/linux/services.hpp"
#include "util/named_thread.hpp"

namespace {

// Prints the first `count` samples and then asks every thread to end. Counting samples rather
// than seconds: a starved sampler skips the seconds it missed, and still gives `count` lines.
class PrintingEmitter final : public orvel::shell::Emitter {
public:
    PrintingEmitter(orvel::State& state, unsigned count) : state_(state), left_(count) {}

    bool emit(std::string_view event, std::string_view payload) override {
        if (event != orvel::kSampleEvent) return false;
        std::lock_guard lock(mutex_);
        if (left_ == 0) return true;
        std::fwrite(payload.data(), 1, payload.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        if (--left_ == 0) state_.quit.store(true);
        return true;
    }

private:
    std::mutex mutex_;
    orvel::State& state_;
    unsigned left_;  // guarded by mutex_
};

std::optional<unsigned> parse_unsigned(std::string_view s, unsigned max) {
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size() || v > max) return std::nullopt;
    return v;
}

std::optional<orvel::Ipv4> parse_address(std::string_view s) {
    orvel::Ipv4 a;
    for (int i = 0; i < 4; ++i) {
        auto dot = s.find('.');
        if ((i < 3) != (dot != std::string_view::npos)) return std::nullopt;
        auto octet = parse_unsigned(s.substr(0, dot), 255);
        if (!octet) return std::nullopt;
        a.octets[i] = static_cast<std::uint8_t>(*octet);
        s = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    }
    return a;
}

int usage() {
    std::fprintf(stderr, "usage: orvel-sample-dump --seconds N --endpoint A.B.C.D [--inspect N] [--root PATH] [--data-dir DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<unsigned> seconds;
    std::optional<orvel::Ipv4> endpoint;
    unsigned inspect = 0;
    std::string root = "/";
    std::optional<std::filesystem::path> data_dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view flag = argv[i], value = argv[i + 1];
        if (flag == "--seconds") seconds = parse_unsigned(value, 86400);
        else if (flag == "--endpoint") endpoint = parse_address(value);
        else if (flag == "--inspect") inspect = parse_unsigned(value, 255).value_or(256);
        else if (flag == "--root") root = value;
        else if (flag == "--data-dir") data_dir = std::filesystem::path(value);
        else return usage();
    }
    if (argc % 2 == 0 || !seconds || !endpoint || inspect > 255) return usage();

    orvel::Config config = orvel::default_config();
    config.endpoint = *endpoint;
    auto state = std::make_shared<orvel::State>(std::filesystem::path(), config);
    state->inspected_sensor.store(static_cast<std::uint8_t>(inspect));
    auto emitter = std::make_shared<PrintingEmitter>(*state, *seconds);
    if (*seconds == 0) state->quit.store(true);

    std::thread ping([state] { orvel::ping_thread_entry(state); });
    if (data_dir) {
        std::string error;
        auto frames = orvel::start_named_thread(
            "orvel-frames", [dir = *data_dir, state] { orvel::frames_thread_entry(dir, state); }, &error);
        if (!frames) {
            std::fprintf(stderr, "orvel-sample-dump: %s\n", error.c_str());
            return 1;
        }
        *state->fps_handle.lock() = std::move(*frames);
    }
    std::thread sampler([emitter, state, root] {
        orvel::sampler_loop(*emitter, *state, orvel::linux_sampler_services(root),
                            [](orvel::SteadyClock::time_point t) { std::this_thread::sleep_until(t); });
    });
    sampler.join();
    orvel::run_exit_sequence(*state);
    ping.join();
    return 0;
}
