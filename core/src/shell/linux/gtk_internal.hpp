// The GTK backend's own types, shared by its files.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"
#include "shell/ipc.hpp"
#include "shell/navigation.hpp"
#include "shell/reload_delay.hpp"
#include "shell/shell.hpp"
#include "shell/task_runtime.hpp"
#include "shell/window_size.hpp"

namespace orvel::shell {

inline constexpr std::string_view kScheme = "orvel";
inline constexpr std::string_view kOrigin = "orvel://localhost";

// True for a URI of the page's own origin.
bool is_own_uri(std::string_view uri);

class GtkApp;

// Pushes events into the page from any thread. Emits are gathered into one script under a lock
// and run by a source that lives as long as the emitter, so a steady stream of emits allocates
// nothing once the buffers have grown to one event's size.
class WebEmitter final : public Emitter {
public:
    WebEmitter();
    ~WebEmitter() override;

    bool emit(std::string_view event, std::string_view payload) override;

    // Event-loop thread only.
    void attach(WebKitWebView* view);
    void detach();
    std::uint64_t listen(std::string_view event);
    void unlisten(std::string_view event, std::uint64_t id);
    void forget_listeners();  // the page was replaced: its listeners are gone

private:
    struct Listener {
        std::string event;
        std::uint64_t id;
    };
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
    void run_pending();

    std::mutex mutex_;
    std::string pending_;  // guarded by mutex_
    std::vector<Listener> listeners_;  // guarded by mutex_
    std::uint64_t next_id_ = 0;  // guarded by mutex_
    WebKitWebView* view_ = nullptr;  // event-loop thread only
    std::string running_;  // event-loop thread only: the script being handed to the view
    GSource* source_ = nullptr;
};

// One web-view window.
class WebWindow final : public Window {
public:
    WebWindow(GtkApp& app, const WindowConfig& config, WebKitWebContext* web_context);
    ~WebWindow() override;

    bool set_always_on_top(bool on) override;
    bool set_skip_taskbar(bool skip) override;
    std::optional<std::vector<Monitor>> monitors() override;
    bool set_position(std::int32_t x, std::int32_t y) override;
    bool show() override;
    void on_event(std::function<void(const WindowEvent&)> handler) override;

    std::string_view label() const { return label_; }
    WebKitWebView* view() const { return view_; }
    bool alive() const { return window_ != nullptr; }

    void load(std::string_view uri);
    // A shell operation the page asked for; answers the reply.
    void perform(const Operation& op, WebKitScriptMessageReply* reply, JSCContext* js);

private:
    void build_window(const WindowConfig& config);
    void build_view(WebKitWebContext* web_context);
    void load_page();  // page_uri_
    void centre(double width, double height);
    void deliver(const WindowEvent& event);
    bool start_dragging();
    bool set_size(double width, double height);
    void resize_to(double width, double height);  // logical pixels
    LogicalSize work_area() const;
    int scale() const;

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer self);
    static gboolean on_query_tooltip(GtkWidget* widget, gint, gint, gboolean keyboard, GtkTooltip*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self);
    static gboolean reload_after_end(gpointer self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self);

    GtkApp& app_;
    std::string label_;
    GtkWidget* window_ = nullptr;  // null once destroyed
    bool resizable_ = false;
    LogicalSize size_;  // the size the window was created with
    std::string page_uri_;
    bool shown_ = false;  // mapped at least once
    WebKitWebView* view_ = nullptr;
    NavigationGate navigation_;  // only the shell's own loads
    ReloadDelay reload_delay_;
    guint reload_source_ = 0;  // the pending reload after the web process ended
    std::function<void(const WindowEvent&)> handler_;
    std::optional<std::pair<std::int32_t, std::int32_t>> last_position_;
    std::optional<std::pair<std::int32_t, std::int32_t>> requested_position_;
    // The latest primary press on the view, which a drag started by the page continues.
    std::optional<GdkEventButton> last_press_;
    bool tooltips_held_ = false;  // from a press on the view until the pointer moves again
};

class GtkApp final : public App {
public:
    GtkApp(Context context, CommandHandler on_command, SetupHook setup);
    ~GtkApp() override;

    std::optional<std::filesystem::path> local_data_dir(std::string* error) override;
    Window* window(std::string_view label) override;
    std::shared_ptr<Emitter> handle() override { return emitter_; }
    TaskRuntime& runtime() override;
    std::optional<std::string> run_on_main_thread(std::function<void()> task) override;

    const Context& context() const { return context_; }
    WebEmitter& emitter() { return *emitter_; }

    // Event-loop thread.
    void start();
    void run_setup();
    void handle_command(CommandMessage message, WebKitScriptMessageReply* reply, JSCContext* js);
    void window_gone(WebWindow& window);

private:
    WebKitWebContext* make_web_context();

    Context context_;
    CommandHandler on_command_;
    SetupHook setup_;
    std::shared_ptr<WebEmitter> emitter_;
    std::vector<std::unique_ptr<WebWindow>> windows_;
    std::size_t open_windows_ = 0;
    WebKitWebContext* web_context_ = nullptr;
    std::once_flag runtime_once_;
    std::unique_ptr<ThreadTaskRuntime> runtime_;
};

// Answers one page message through its reply, from any thread.
class ReplyResponder final : public Responder {
public:
    ReplyResponder(std::string command, WebKitScriptMessageReply* reply, JSCContext* js);
    ~ReplyResponder() override;

    void resolve(std::string json) override;
    void reject(std::string text) override;

private:
    void answer(bool ok, std::string text);

    std::string command_;
    WebKitScriptMessageReply* reply_;  // owned; released on the event-loop thread
    JSCContext* js_;                   // owned; released on the event-loop thread
    std::atomic<bool> answered_{false};
};

// Replies on the event-loop thread, where WebKit objects may be used.
void reply_value(WebKitScriptMessageReply* reply, JSCContext* js, std::string_view json);
void reply_error(WebKitScriptMessageReply* reply, std::string_view text);

// Answers one request of the page-file scheme from the context's table.
void serve_page_file(WebKitURISchemeRequest* request, const Context& context);

// The script injected at document start into the top frame.
extern const char* const kIpcScript;

// Keeps the view's page at its own size (CSS pixels equal to the window's logical pixels) at
// every font resolution, also when the resolution changes while the view lives.
void hold_page_zoom(WebKitWebView* view);

}  // namespace orvel::shell
