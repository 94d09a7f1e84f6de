// The application object of the GTK shell, and its event loop.
#include "shell/linux/gtk_shell.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "shell/args.hpp"
#include "shell/linux/gtk_internal.hpp"
#include "shell/linux/process_image.hpp"
#include "shell/relaunch.hpp"

namespace orvel::shell {

namespace {

// $XDG_DATA_HOME when it is an absolute path (the base-directory rules ignore anything else),
// else ~/.local/share.
std::optional<std::filesystem::path> data_home(std::string* error) {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return std::filesystem::path(xdg);
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "share";
    if (error) *error = "Could not find the local data folder: neither XDG_DATA_HOME nor HOME is set.";
    return std::nullopt;
}

std::optional<std::filesystem::path> cache_home() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') return std::filesystem::path(xdg);
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::filesystem::path(home) / ".cache";
    return std::nullopt;
}

// Whether a compositing manager runs on the default screen: whether the screen's _NET_WM_CM_Sn
// selection has an owner, which is what GDK asks too. Asked before GDK opens the display.
bool compositor_running() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    char name[32];
    std::snprintf(name, sizeof name, "_NET_WM_CM_S%d", DefaultScreen(display));
    const bool owned = XGetSelectionOwner(display, XInternAtom(display, name, False)) != None;
    XCloseDisplay(display);
    return owned;
}

// What run_app was given, for the program's last word before a relaunch.
App* running_app = nullptr;
RunEventHandler running_handler = nullptr;

// The relaunches before this image, as the variable brought them.
std::string earlier_relaunches;

void tell_app(RunEvent event) {
    if (running_app && running_handler) running_handler(*running_app, event);
}

// Past the limit, or when the new image cannot start: the orderly end (which also stops the
// frame capture), with the reason on standard error and a failure status.
[[noreturn]] void end_after_launch_abort(const std::string& why) {
    std::fprintf(stderr, "Orvel: the web view's process ended while it was starting, %s\n", why.c_str());
    tell_app(RunEvent::Exit);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(1);
}

// Runs this executable again in this process, with the arguments it was started with.
[[noreturn]] void relaunch() {
    // Whatever comes next, the last changes are kept: the new image reads them as it starts.
    tell_app(RunEvent::Restart);
    auto next = next_relaunch(earlier_relaunches, static_cast<std::int64_t>(std::time(nullptr)));
    if (!next) end_after_launch_abort(std::to_string(kRelaunchLimit + 1) + " times within a minute; Orvel ends.");
    std::vector<std::string> args = own_arguments();
    if (args.empty()) end_after_launch_abort("and Orvel could not read its command line to start again.");
    // Built here rather than with setenv: other threads may be reading the environment.
    std::vector<std::string> env = environment_with(environ, kRelaunchVariable, *next);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::fprintf(stderr, "Orvel: the web view's process ended while it was starting; starting Orvel again.\n");
    std::fflush(stdout);
    std::fflush(stderr);
    // Last, so that what the save and the other threads opened meanwhile is marked too.
    mark_descriptors_close_on_exec();
    execve("/proc/self/exe", argv.data(), envp.data());
    end_after_launch_abort(std::string("and Orvel could not start again: ") + std::strerror(errno) + ".");
}

// The children of the image before a relaunch are this process's still: the old web view's
// processes, a frame tool. Each is reaped by its pid when it ends, as every child is; none of
// this image's children exists yet, so none of their statuses can be taken.
void reap_earlier_images_children() {
    for (pid_t pid : own_children()) {
        g_child_watch_add(pid, [](GPid ended, gint, gpointer) { g_spawn_close_pid(ended); }, nullptr);
    }
}

// Reads the relaunch record at start; a relaunched image then reaps what the earlier one left.
void read_relaunch_record() {
    const char* value = std::getenv(kRelaunchVariable);
    if (!value) return;
    earlier_relaunches = value;
    reap_earlier_images_children();
}

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    if (level & G_LOG_LEVEL_ERROR) {
        for (gsize i = 0; i < count; ++i) {
            if (std::string_view(fields[i].key) != "MESSAGE" || fields[i].length != -1) continue;
            if (is_web_launch_abort(static_cast<const char*>(fields[i].value))) {
                g_log_writer_default(static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING), fields, count, nullptr);
                relaunch();
            }
        }
    }
    return g_log_writer_default(level, fields, count, nullptr);
}

}  // namespace

GtkApp::GtkApp(Context context, CommandHandler on_command, SetupHook setup)
    : context_(std::move(context)),
      on_command_(on_command),
      setup_(setup),
      emitter_(std::make_shared<WebEmitter>()) {}

GtkApp::~GtkApp() {
    windows_.clear();
    if (web_context_) g_object_unref(web_context_);
}

std::optional<std::filesystem::path> GtkApp::local_data_dir(std::string* error) {
    auto base = data_home(error);
    if (!base) return std::nullopt;
    return *base / std::string(context_.identity.identifier);
}

Window* GtkApp::window(std::string_view label) {
    for (auto& w : windows_)
        if (w->label() == label) return w.get();
    return nullptr;
}

TaskRuntime& GtkApp::runtime() {
    // Made on first use, so start-up starts no threads for commands that may never come.
    std::call_once(runtime_once_, [this] { runtime_ = std::make_unique<ThreadTaskRuntime>(); });
    return *runtime_;
}

std::optional<std::string> GtkApp::run_on_main_thread(std::function<void()> task) {
    // The default main context is the loop's; an idle source may be added from any thread.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return std::nullopt;
}

WebKitWebContext* GtkApp::make_web_context() {
    // The page's storage lives beside the settings, so it survives between runs.
    WebKitWebsiteDataManager* data = nullptr;
    auto dir = local_data_dir(nullptr);
    if (dir && !context_.windows.front().incognito) {
        auto base = (*dir / "webview").string();
        auto cache = cache_home();
        auto cache_dir = cache ? (*cache / std::string(context_.identity.identifier) / "webview").string()
                               : (*dir / "webview" / "cache").string();
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                               cache_dir.c_str(), nullptr);
    } else {
        data = webkit_website_data_manager_new_ephemeral();
    }
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // One local page: the lightest cache model.
    webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    std::string scheme(kScheme);
    webkit_web_context_register_uri_scheme(
        web, scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) {
            serve_page_file(request, static_cast<GtkApp*>(self)->context());
        },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    return web;
}

void GtkApp::start() {
    web_context_ = make_web_context();
    for (const auto& config : context_.windows) {
        auto window = std::make_unique<WebWindow>(*this, config, web_context_);
        if (windows_.empty()) emitter_->attach(window->view());
        window->load(std::string(kOrigin) + "/" + std::string(config.page));
        windows_.push_back(std::move(window));
        ++open_windows_;
    }
}

void GtkApp::run_setup() {
    if (!setup_) return;
    if (auto error = setup_(*this)) {
        std::fprintf(stderr, "Orvel could not be set up: %s\n", error->c_str());
        std::fflush(stderr);
        _exit(1);
    }
}

void GtkApp::handle_command(CommandMessage message, WebKitScriptMessageReply* reply, JSCContext* js) {
    auto responder = std::make_shared<ReplyResponder>(message.name, reply, js);
    Call call{.name = std::move(message.name),
              .args = std::move(message.args),
              .responder = std::move(responder),
              .app = this};
    if (!on_command_ || !on_command_(call)) call.responder->reject(unknown_command_text(call.name));
}

void GtkApp::window_gone(WebWindow& window) {
    if (windows_.front().get() == &window) emitter_->detach();
    if (open_windows_ > 0 && --open_windows_ == 0) gtk_main_quit();
}

std::unique_ptr<App> build_app(Context context, CommandHandler on_command, SetupHook setup,
                               std::string* error) {
    read_relaunch_record();
    // X11 only: XWayland gives real positions and keep-above, which Wayland does not.
    gdk_set_allowed_backends("x11");
    XInitThreads();
    // Without a compositor nothing here draws with OpenGL, so GDK is kept from loading the GL
    // driver and probing its visuals as it opens the display, which would delay the first paint
    // by about a tenth of a second. With one, the translucent window's web view composites whole
    // frames, which WebKit does only where GDK has OpenGL (see the window's visual).
    if (!compositor_running()) g_setenv("GDK_GL", "disable", FALSE);
    // The page paints on the processor in either mode: a 424 x 572 panel paints cheaply there,
    // while painting through OpenGL costs far more memory, start-up time and processor time,
    // the more so where OpenGL runs in software. The web process reads this as it starts.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    // The page loads nothing from the network, but GLib's default network monitor asks
    // NetworkManager for the connectivity first, in every web-view process: a NetworkManager that
    // never answers would hold the page blank for its 25 s call time-out.
    g_setenv("GIO_USE_NETWORK_MONITOR", "base", FALSE);
    g_log_set_writer_func(write_log, nullptr, nullptr);
    if (!gtk_init_check(nullptr, nullptr)) {
        if (error) *error = "Could not open the X11 display.";
        return nullptr;
    }
    // The page is dark; what GTK draws for it (a select's list of choices) follows.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    if (context.windows.empty() || !context.pages) {
        if (error) *error = "The application context describes no window or no page.";
        return nullptr;
    }
    return std::make_unique<GtkApp>(std::move(context), on_command, setup);
}

void run_app(std::unique_ptr<App> app, RunEventHandler on_run_event) {
    auto* gtk = dynamic_cast<GtkApp*>(app.get());
    if (!gtk) {
        std::fprintf(stderr, "Orvel: the application was not built by this shell.\n");
        _exit(1);
    }
    running_app = gtk;
    running_handler = on_run_event;
    gtk->start();
    // The hook runs inside the loop, ahead of anything the page can send.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            static_cast<GtkApp*>(data)->run_setup();
            return G_SOURCE_REMOVE;
        },
        gtk, nullptr);
    gtk_main();
    if (on_run_event) on_run_event(*gtk, RunEvent::Exit);
    std::fflush(stdout);
    std::fflush(stderr);
    // Detached threads may still run; ending here keeps them from racing static destructors.
    _exit(0);
}

}  // namespace orvel::shell
