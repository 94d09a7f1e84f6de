// orvel-call: runs one page command through the real dispatcher, argument reader, task runtime
// and backends, with a real event loop but no window, and prints the answer as one JSON line,
// or "error: TEXT" with exit status 1 when the command is rejected.
//
//   orvel-call COMMAND [ARGUMENTS-JSON]
//
// Programs that talk to desktop services run only where the test points them (DISPLAY, the
// D-Bus addresses of a private bus). ORVEL_CALL_ROOT names a fixture tree for the radios and the Wi-Fi adapters' names.
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/commands.hpp"
#include "shell/args.hpp"
#include "shell/task_runtime.hpp"
#include "tasks/linux/services.hpp"
#include "wifi/linux/services.hpp"
#include "wireless/linux/services.hpp"

namespace {

using namespace orvel;

std::atomic<int> exit_status{1};
GMainLoop* loop = nullptr;

void finish(int status, const std::string& line) {
    exit_status = status;
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    g_main_loop_quit(loop);  // safe from any thread
}

class PrintingResponder final : public shell::Responder {
public:
    ~PrintingResponder() override {
        if (!answered_.exchange(true)) finish(1, "error: the command ended without an answer");
    }
    void resolve(std::string json) override {
        if (!answered_.exchange(true)) finish(0, json);
    }
    void reject(std::string text) override {
        if (!answered_.exchange(true)) finish(1, "error: " + text);
    }

private:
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: orvel-call COMMAND [ARGUMENTS-JSON]\n");
        return 2;
    }
    auto args = nlohmann::json::object();
    if (argc == 3) {
        args = nlohmann::json::parse(argv[2], nullptr, false);
        if (!args.is_object()) {
            std::fprintf(stderr, "orvel-call: the arguments must be one JSON object\n");
            return 2;
        }
    }
    loop = g_main_loop_new(nullptr, FALSE);
    static HeadlessApp app;
    app.manage(tasks::linux_task_services());
    // The fixture tree of the radios and the adapters' names, when a test gives one (the real
    // /dev/rfkill is then never written).
    const char* given_root = std::getenv("ORVEL_CALL_ROOT");
    const std::filesystem::path root = given_root && given_root[0] == '/' ? given_root : "/";
    app.manage(wireless::linux_wireless_services(root));
    app.manage(wifi::linux_wifi_services(root));

    // The command arrives on the event-loop thread, as the page's commands do.
    static shell::Call call{argv[1], std::move(args), std::make_shared<PrintingResponder>(), &app};
    g_idle_add(
        [](gpointer) -> gboolean {
            auto c = std::move(call);
            if (!dispatch_command(c)) c.responder->reject(shell::unknown_command_text(c.name));
            return G_SOURCE_REMOVE;
        },
        nullptr);
    g_main_loop_run(loop);
    // Jobs may still hold detached threads; end without running static destructors.
    _exit(exit_status);
}
