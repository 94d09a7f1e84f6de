// orvel-tasks-bench: the cost of one window listing on the display in $DISPLAY, as task_list
// makes it (a fresh connection, the listing tests, the process facts), and the X round trips it
// takes per window. Prints one JSON line; scripts/bench-tasks.py sets up the windows.
//
//   orvel-tasks-bench [CALLS]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tasks/linux/procfs.hpp"
#include "tasks/linux/x11_windows.hpp"
#include "tasks/window_list.hpp"

int main(int argc, char** argv) {
    using namespace orvel::tasks;
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    ProcFs processes;
    std::size_t listed = 0, round_trips = 0, windows = 0;
    double total_ms = 0, best_ms = 1e9;
    for (int i = 0; i < calls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto ws = X11WindowSystem::connect();
        if (!ws) {
            std::fprintf(stderr, "orvel-tasks-bench: no display\n");
            return 1;
        }
        const auto list = window_list_job({*ws, processes, static_cast<std::uint32_t>(getpid())});
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        total_ms += ms;
        best_ms = std::min(best_ms, ms);
        listed = list.size();
        round_trips = ws->round_trips();
        windows = ws->windows().size();  // the enumeration's own count, after the timing
    }
    std::printf(R"({"calls":%d,"windows":%zu,"listed":%zu,"ms_per_call":%.3f,"best_ms":%.3f,)"
                R"("round_trips_per_call":%zu,"round_trips_per_window":%.3f})"
                "\n",
                calls, windows, listed, total_ms / calls, best_ms, round_trips,
                windows ? static_cast<double>(round_trips) / static_cast<double>(windows) : 0.0);
}
