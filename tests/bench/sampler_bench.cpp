// Cost of the sampler and the probe: CPU time per pass, heap allocations per steady pass, and
// resident memory over many passes. Run through scripts/bench.sh (inside a private network
// namespace, since the probe benchmark sends echoes to loopback).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "ping/linux/icmp_socket.hpp"
#include "ping/ping.hpp"
#include "sampler/linux/services.hpp"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}

// Counts every heap allocation of the process.
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace orvel;

std::string tree(int which) {
    return which == 0 ? std::string("/") : std::string(ORVEL_FIXTURES) + "/sampler/desktop";
}

long resident_kib() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// One full pass as the loop makes it: measure, copy the snapshots, write the payload.
struct Pass {
    Sampler sampler;
    State state{"", default_config()};
    Readings readings;
    PingStats ping;
    std::string payload;

    explicit Pass(const std::string& root) : sampler(new_sampler(linux_sampler_services(root))) {
        ping.endpoint.reserve(16);
        payload.reserve(2048);
    }
    void run(std::uint8_t inspected) {
        take_sample(sampler, inspected, readings);
        const FrameStats fps = *state.fps.lock();
        {
            auto p = state.ping.lock();
            ping.endpoint.assign(p->endpoint);
            ping.ms = p->ms;
            ping.sent = p->sent;
        }
        sample_event_payload(payload, readings, fps, ping);
        benchmark::DoNotOptimize(payload.data());
    }
};

// args: tree (0 this machine, 1 the desktop fixture with a graphics card), inspected sensor.
void BM_SamplerPass(benchmark::State& st) {
    Pass pass(tree(static_cast<int>(st.range(0))));
    const auto inspected = static_cast<std::uint8_t>(st.range(1));
    for (int i = 0; i < 3; ++i) pass.run(inspected);  // warm: buffers reach their size
    const auto before = g_allocations.load();
    std::uint64_t passes = 0;
    for (auto _ : st) {
        pass.run(inspected);
        ++passes;
    }
    st.counters["allocs_per_pass"] = static_cast<double>(g_allocations.load() - before) / static_cast<double>(passes);
}
BENCHMARK(BM_SamplerPass)->ArgsProduct({{0, 1}, {0, 1, 2}})->ArgNames({"tree", "inspect"})->Unit(benchmark::kMicrosecond);

void BM_SamplerResident10k(benchmark::State& st) {
    for (auto _ : st) {
        Pass pass(tree(static_cast<int>(st.range(0))));
        for (int i = 0; i < 100; ++i) pass.run(static_cast<std::uint8_t>(i % 3));
        const long start = resident_kib();
        const auto allocs = g_allocations.load();
        for (int i = 0; i < 10'000; ++i) pass.run(static_cast<std::uint8_t>(i % 3));
        const auto allocs_in_10k = g_allocations.load() - allocs;
        st.counters["allocs_in_10k"] = static_cast<double>(allocs_in_10k);
        st.counters["rss_kib_start"] = static_cast<double>(start);
        st.counters["rss_kib_after_10k"] = static_cast<double>(resident_kib());
    }
}
BENCHMARK(BM_SamplerResident10k)->Arg(0)->Arg(1)->ArgName("tree")->Iterations(1)->Unit(benchmark::kMillisecond);

// One probe pass against loopback (the benchmark runs in a private network namespace).
void BM_ProbePass(benchmark::State& st) {
    State state("", default_config());
    state.settings.lock()->endpoint = Ipv4{{127, 0, 0, 1}};
    icmp::SocketApi api;
    PingLoop loop;
    loop.stats.endpoint.reserve(16);
    state.ping.lock()->endpoint.reserve(16);
    for (int i = 0; i < 3; ++i) ping_pass(loop, state, api);
    const auto before = g_allocations.load();
    std::uint64_t passes = 0;
    for (auto _ : st) {
        ping_pass(loop, state, api);
        ++passes;
    }
    st.counters["allocs_per_pass"] = static_cast<double>(g_allocations.load() - before) / static_cast<double>(passes);
    st.counters["answered"] = state.ping.lock()->ms ? 1 : 0;
}
BENCHMARK(BM_ProbePass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
