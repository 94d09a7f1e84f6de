// orvel-sample-dump: runs the real sampler and latency probe for a while and prints every
// `orvel-sample` payload as one JSON line on standard output.
//
//   orvel-sample-dump --seconds N --endpoint A.B.C.D [--inspect N] [--root PATH]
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

#include "app/state.hpp"
#include "ping/linux/services.hpp"
#include "sampler/linux/services.hpp"

namespace {

class PrintingEmitter final : public orvel::shell::Emitter {
public:
    bool emit(std::string_view event, std::string_view payload) override {
        if (event != orvel::kSampleEvent) return false;
        std::lock_guard lock(mutex_);
        std::fwrite(payload.data(), 1, payload.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return true;
    }

private:
    std::mutex mutex_;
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
    std::fprintf(stderr, "usage: orvel-sample-dump --seconds N --endpoint A.B.C.D [--inspect N] [--root PATH]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<unsigned> seconds;
    std::optional<orvel::Ipv4> endpoint;
    unsigned inspect = 0;
    std::string root = "/";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view flag = argv[i], value = argv[i + 1];
        if (flag == "--seconds") seconds = parse_unsigned(value, 86400);
        else if (flag == "--endpoint") endpoint = parse_address(value);
        else if (flag == "--inspect") inspect = parse_unsigned(value, 255).value_or(256);
        else if (flag == "--root") root = value;
        else return usage();
    }
    if (argc % 2 == 0 || !seconds || !endpoint || inspect > 255) return usage();

    orvel::Config config = orvel::default_config();
    config.endpoint = *endpoint;
    auto state = std::make_shared<orvel::State>(std::filesystem::path(), config);
    state->inspected_sensor.store(static_cast<std::uint8_t>(inspect));
    auto emitter = std::make_shared<PrintingEmitter>();

    std::thread ping([state] { orvel::ping_thread_entry(state); });
    std::thread sampler([emitter, state, root] {
        orvel::sampler_loop(*emitter, *state, orvel::linux_sampler_services(root),
                            [](orvel::SteadyClock::time_point t) { std::this_thread::sleep_until(t); });
    });
    // Samples come at 1, 2, ... N seconds; a quit seen during the sleep before the Nth still lets
    // that pass emit, so N seconds give N lines.
    std::this_thread::sleep_for(std::chrono::milliseconds(*seconds * 1000) - std::chrono::milliseconds(500));
    state->quit.store(true);
    sampler.join();
    ping.join();
    return 0;
}
