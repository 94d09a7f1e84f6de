// orvel-call: runs one page command through the real dispatcher, argument reader, task runtime
// and backends, with a real event loop but no window, and prints the answer as one JSON line,
// or "error: TEXT" with exit status 1 when the command is rejected.
//
//   orvel-call COMMAND [ARGUMENTS-JSON]
//   orvel-call --batch    one "COMMAND [ARGUMENTS-JSON]" per line of standard input, all sent at
//                         once; each answer is printed as it comes, as one JSON object per line
//                         ({"line": N, "ok": BOOL, "answer": JSON-OR-TEXT}); the status is 0
//                         when every command resolved
//
// Programs that talk to desktop services run only where the test points them (DISPLAY, the
// D-Bus addresses of a private bus). ORVEL_CALL_ROOT names a fixture tree for the radios and the
// Wi-Fi adapters' names. ORVEL_CALL_BLOCK_MS keeps the event-loop thread busy that long once the
// commands are sent, as a window busy with other work; ORVEL_CALL_LINGER_MS keeps the event loop
// running that long after the last answer, for work posted to it that runs late.
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.hpp"
#include "shell/args.hpp"
#include "shell/task_runtime.hpp"
#include "tasks/linux/services.hpp"
#include "wifi/linux/services.hpp"
#include "wireless/linux/services.hpp"

namespace {

using namespace orvel;

GMainLoop* loop = nullptr;
bool batch = false;
std::atomic<int> exit_status{0};
std::atomic<std::size_t> unanswered{0};
std::mutex output;

unsigned milliseconds_from(const char* name) {
    const char* value = std::getenv(name);
    return value ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : 0;
}

// Ends the event loop, after the linger time when one is given (safe from any thread).
void quit_loop() {
    g_timeout_add(
        milliseconds_from("ORVEL_CALL_LINGER_MS"),
        [](gpointer) -> gboolean {
            g_main_loop_quit(loop);
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

void finish(std::size_t line, bool ok, const std::string& answer) {
    if (!ok) exit_status = 1;
    {
        const std::lock_guard lock(output);
        if (batch) {
            nlohmann::json record{{"line", line}, {"ok", ok}};
            record["answer"] = ok ? nlohmann::json::parse(answer, nullptr, false) : nlohmann::json(answer);
            std::fprintf(stdout, "%s\n", record.dump().c_str());
        } else {
            std::fprintf(stdout, "%s\n", ok ? answer.c_str() : ("error: " + answer).c_str());
        }
        std::fflush(stdout);
    }
    if (--unanswered == 0) quit_loop();
}

class PrintingResponder final : public shell::Responder {
public:
    explicit PrintingResponder(std::size_t line) : line_(line) {}
    ~PrintingResponder() override {
        if (!answered_.exchange(true)) finish(line_, false, "the command ended without an answer");
    }
    void resolve(std::string json) override {
        if (!answered_.exchange(true)) finish(line_, true, json);
    }
    void reject(std::string text) override {
        if (!answered_.exchange(true)) finish(line_, false, text);
    }

private:
    std::size_t line_;
    std::atomic<bool> answered_{false};
};

class NoEmitter final : public shell::Emitter {
public:
    bool emit(std::string_view, std::string_view) override { return false; }
};

// The application without a window: the event loop is GLib's default main loop.
class HeadlessApp final : public shell::App {
public:
    std::optional<std::filesystem::path> local_data_dir(std::string* error) override {
        if (error) *error = "orvel-call has no data folder.";
        return std::nullopt;
    }
    shell::Window* window(std::string_view) override { return nullptr; }
    std::shared_ptr<shell::Emitter> handle() override { return emitter_; }
    shell::TaskRuntime& runtime() override { return runtime_; }
    std::optional<std::string> run_on_main_thread(std::function<void()> task) override {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(task)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        return std::nullopt;
    }

private:
    std::shared_ptr<NoEmitter> emitter_ = std::make_shared<NoEmitter>();
    shell::ThreadTaskRuntime runtime_;
};

struct Request {
    std::string command;
    nlohmann::json args;
};

std::optional<nlohmann::json> arguments_of(const std::string& text) {
    if (text.empty()) return nlohmann::json::object();
    auto args = nlohmann::json::parse(text, nullptr, false);
    if (!args.is_object()) return std::nullopt;
    return args;
}

// The requests of the command line, or of standard input in batch mode; none when malformed.
std::optional<std::vector<Request>> read_requests(int argc, char** argv) {
    std::vector<Request> requests;
    if (batch) {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty()) continue;
            const auto space = line.find(' ');
            auto args = arguments_of(space == std::string::npos ? "" : line.substr(space + 1));
            if (!args) return std::nullopt;
            requests.push_back({line.substr(0, space), std::move(*args)});
        }
        return requests;
    }
    auto args = arguments_of(argc == 3 ? argv[2] : "");
    if (!args) return std::nullopt;
    requests.push_back({argv[1], std::move(*args)});
    return requests;
}

}  // namespace

int main(int argc, char** argv) {
    batch = argc == 2 && std::string_view(argv[1]) == "--batch";
    if (argc < 2 || argc > 3 || (batch && argc != 2)) {
        std::fprintf(stderr, "usage: orvel-call COMMAND [ARGUMENTS-JSON] | orvel-call --batch\n");
        return 2;
    }
    static auto requests = read_requests(argc, argv);
    if (!requests) {
        std::fprintf(stderr, "orvel-call: the arguments must be one JSON object\n");
        return 2;
    }
    if (requests->empty()) return 0;
    unanswered = requests->size();
    loop = g_main_loop_new(nullptr, FALSE);
    static HeadlessApp app;
    app.manage(tasks::linux_task_services());
    // The fixture tree of the radios and the adapters' names, when a test gives one (the real
    // /dev/rfkill is then never written).
    const char* given_root = std::getenv("ORVEL_CALL_ROOT");
    const std::filesystem::path root = given_root && given_root[0] == '/' ? given_root : "/";
    app.manage(wireless::linux_wireless_services(root));
    app.manage(wifi::linux_wifi_services(root));

    // The commands arrive on the event-loop thread, as the page's commands do.
    g_idle_add(
        [](gpointer) -> gboolean {
            for (std::size_t line = 0; line < requests->size(); ++line) {
                auto& request = (*requests)[line];
                shell::Call call{std::move(request.command), std::move(request.args),
                                 std::make_shared<PrintingResponder>(line), &app};
                if (!dispatch_command(call)) call.responder->reject(shell::unknown_command_text(call.name));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds_from("ORVEL_CALL_BLOCK_MS")));
            return G_SOURCE_REMOVE;
        },
        nullptr);
    g_main_loop_run(loop);
    // Jobs may still hold detached threads; end without running static destructors.
    _exit(exit_status);
}
