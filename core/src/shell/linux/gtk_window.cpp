// The window `main` and its web view: window settings, window operations and window events.
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "shell/linux/gtk_internal.hpp"

namespace orvel::shell {

namespace {

GdkPixbuf* decode_png(const EmbeddedFile& file) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, file.bytes.data(), file.bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf) g_object_ref(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

// Without a usable image the window simply has no icon of its own.
void set_icons(GtkWindow* window, std::span<const EmbeddedFile> icons) {
    GList* list = nullptr;
    for (const auto& icon : icons)
        if (GdkPixbuf* pixbuf = decode_png(icon)) list = g_list_append(list, pixbuf);
    if (list) gtk_window_set_icon_list(window, list);
    g_list_free_full(list, g_object_unref);
}

// The panel's own colour (its surface's last gradient stop, opaque): what a screen without a
// compositor shows wherever the page is transparent, from before the page's first paint on.
constexpr GdkRGBA kOpaquePanel = {0x11 / 255.0, 0x17 / 255.0, 0x23 / 255.0, 1.0};

// The colour as a pixel of a true-colour visual.
unsigned long pixel_of(GdkVisual* visual, const GdkRGBA& colour) {
    unsigned long pixel = 0;
    auto put = [&](double part, void (*details)(GdkVisual*, guint32*, gint*, gint*)) {
        guint32 mask = 0;
        gint shift = 0, precision = 0;
        details(visual, &mask, &shift, &precision);
        pixel |= (static_cast<unsigned long>(std::lround(part * ((1u << precision) - 1))) << shift) & mask;
    };
    put(colour.red, gdk_visual_get_red_pixel_details);
    put(colour.green, gdk_visual_get_green_pixel_details);
    put(colour.blue, gdk_visual_get_blue_pixel_details);
    return pixel;
}

// GTK paints its window in the panel's colour; the X server fills it so before GTK's first paint,
// where it would otherwise leave whatever the screen showed there.
void paint_opaque(GtkWidget* window) {
    gchar* colour = gdk_rgba_to_string(&kOpaquePanel);
    gchar* rule = g_strdup_printf("window { background-color: %s; }", colour);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, rule, -1, nullptr);
    g_free(rule);
    g_free(colour);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    GdkVisual* visual = gtk_widget_get_visual(window);
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window) && gdk_visual_get_visual_type(visual) == GDK_VISUAL_TRUE_COLOR)
        XSetWindowBackground(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window),
                             pixel_of(visual, kOpaquePanel));
}

// The page connects nowhere but through its command channel, which the content security policy
// enforces for what the page loads. Hints that open connections ahead of any load (and link
// pings) are outside that policy, so they are turned off here.
void turn_off_speculative_connections(WebKitSettings* settings) {
    static constexpr std::string_view kOff[] = {"LinkPreconnect", "LinkPreconnectEarlyHints", "LinkDNSPrefetch",
                                                "LinkPrefetch"};
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::ranges::find(kOff, std::string_view(webkit_feature_get_identifier(feature))) != std::end(kOff))
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
    // Kept by this WebKit for older callers; set through their properties as they are deprecated.
    g_object_set(settings, "enable-dns-prefetching", FALSE, "enable-hyperlink-auditing", FALSE, nullptr);
}

// Whether this WebKit composites the view's frames when asked to: it keeps that policy only
// where it can (OpenGL in GDK, compositing not turned off by WEBKIT_DISABLE_COMPOSITING_MODE).
bool view_can_composite() {
    WebKitSettings* probe = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(probe, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    const bool kept =
        webkit_settings_get_hardware_acceleration_policy(probe) == WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    g_object_unref(probe);
    return kept;
}

std::int32_t floor_div(std::int32_t value, int divisor) {
    return static_cast<std::int32_t>(std::floor(static_cast<double>(value) / divisor));
}

}  // namespace

WebWindow::WebWindow(GtkApp& app, const WindowConfig& config, WebKitWebContext* web_context)
    : app_(app), label_(config.label) {
    build_window(config);
    build_view(web_context);
}

WebWindow::~WebWindow() {
    if (reload_source_) g_source_remove(reload_source_);
    if (window_) gtk_widget_destroy(window_);
}

void WebWindow::build_window(const WindowConfig& config) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    std::string title(config.title);
    gtk_window_set_title(w, title.c_str());
    gtk_window_set_decorated(w, config.decorations);
    // A fixed-size window is resizable to GTK but held to one size by equal minimum and maximum
    // hints: a window GTK itself holds fixed takes the web view's natural size, which follows the
    // view's current size, so the page could never make it smaller.
    gtk_window_set_resizable(w, TRUE);
    resizable_ = config.resizable;
    size_ = {config.width, config.height};
    resize_to(config.width, config.height);
    gtk_window_set_keep_above(w, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(w, config.skip_taskbar);
    gtk_window_set_deletable(w, config.closable);
    if (config.centered) centre(config.width, config.height);
    set_icons(w, app_.context().icons);

    // Transparent only where a compositor can show it (otherwise an RGBA window shows black) and
    // the web view composites its frames: WebKitGTK's other mode (2.50) blends each repaint into
    // its backing store over the last one instead of replacing those pixels, so on a transparent
    // view the translucent panel darkens with every repaint and a changed text keeps its old
    // glyphs beneath. Otherwise the window is opaque in the panel's colour.
    GdkScreen* screen = gtk_widget_get_screen(window_);
    GdkVisual* rgba = config.transparent && gdk_screen_is_composited(screen) && view_can_composite()
                          ? gdk_screen_get_rgba_visual(screen)
                          : nullptr;
    if (rgba) {
        gtk_widget_set_visual(window_, rgba);
        gtk_widget_set_app_paintable(window_, TRUE);
    }

    // The window manager offers no maximise. Resizing stays among the functions: window managers
    // also refuse the program's own size changes without it, and a window that is not resizable
    // already tells them its one size through its size hints.
    gtk_widget_realize(window_);
    if (!rgba) paint_opaque(window_);
    int functions = GDK_FUNC_MOVE | GDK_FUNC_RESIZE | GDK_FUNC_CLOSE;
    if (config.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (config.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    gdk_window_set_functions(gtk_widget_get_window(window_), static_cast<GdkWMFunction>(functions));

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
}

void WebWindow::build_view(WebKitWebContext* web_context) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(
        kIpcScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    turn_off_speculative_connections(settings);
    // An opaque view keeps the cheaper mode, painting into a backing store in this process; a
    // transparent one must composite whole frames (see build_window).
    webkit_settings_set_hardware_acceleration_policy(settings, gtk_widget_get_app_paintable(window_)
                                                                   ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                   : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                                app_.context().pages->console_to_stdout);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                         "user-content-manager", content, "settings", settings,
                                         nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    hold_page_zoom(view_);

    const GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, gtk_widget_get_app_paintable(window_) ? &clear : &kOpaquePanel);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));

    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(view_, "query-tooltip", G_CALLBACK(on_query_tooltip), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

void WebWindow::load(std::string_view uri) {
    page_uri_ = uri;
    load_page();
}

// Every load of the page goes through here, so the navigation gate lets it through.
void WebWindow::load_page() {
    navigation_.expect(page_uri_);
    webkit_web_view_load_uri(view_, page_uri_.c_str());
}

// ---- Window ------------------------------------------------------------------------------------

bool WebWindow::set_always_on_top(bool on) {
    if (!window_) return false;
    gtk_window_set_keep_above(GTK_WINDOW(window_), on);
    return true;
}

bool WebWindow::set_skip_taskbar(bool skip) {
    if (!window_) return false;
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), skip);
    return true;
}

std::optional<std::vector<Monitor>> WebWindow::monitors() {
    GdkDisplay* display = window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
    if (!display) return std::nullopt;
    std::vector<Monitor> out;
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
        out.push_back({.left = area.x * s,
                       .top = area.y * s,
                       .width = static_cast<std::uint32_t>(std::max(0, area.width)) * static_cast<std::uint32_t>(s),
                       .height = static_cast<std::uint32_t>(std::max(0, area.height)) * static_cast<std::uint32_t>(s),
                       .scale = static_cast<double>(s)});
    }
    return out;
}

bool WebWindow::set_position(std::int32_t x, std::int32_t y) {
    if (!window_) return false;
    int s = scale();
    gtk_window_move(GTK_WINDOW(window_), floor_div(x, s), floor_div(y, s));
    requested_position_ = {x, y};
    return true;
}

// Centred in the primary monitor's work area, placed by us rather than by GTK so that the
// position is known before the window manager reports it.
void WebWindow::centre(double width, double height) {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int x = area.x + (area.width - static_cast<int>(std::lround(width))) / 2;
    int y = area.y + (area.height - static_cast<int>(std::lround(height))) / 2;
    gtk_window_move(GTK_WINDOW(window_), x, y);
    int s = scale();
    requested_position_ = {x * s, y * s};
}

bool WebWindow::show() {
    if (!window_) return false;
    gtk_widget_show(window_);
    return true;
}

void WebWindow::on_event(std::function<void(const WindowEvent&)> handler) {
    handler_ = std::move(handler);
    // Moves made before the handler existed (the centring, the setup's own placement) are no
    // news to it: reporting starts from where the window was last asked to be.
    last_position_ = requested_position_;
}

int WebWindow::scale() const { return window_ ? std::max(1, gtk_widget_get_scale_factor(window_)) : 1; }

void WebWindow::deliver(const WindowEvent& event) {
    if (handler_) handler_(event);
}

// ---- operations the page asks for --------------------------------------------------------------

bool WebWindow::set_size(double width, double height) {
    if (!window_) return false;
    const LogicalSize fitted = fit_to_work_area({width, height}, work_area());
    resize_to(fitted.width, fitted.height);
    return true;
}

// The work area of the monitor that shows the window (else the primary one), in logical pixels;
// 0 by 0 without any monitor.
LogicalSize WebWindow::work_area() const {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) return {};
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return {static_cast<double>(area.width), static_cast<double>(area.height)};
}

void WebWindow::resize_to(double width, double height) {
    GtkWindow* w = GTK_WINDOW(window_);
    int cx = static_cast<int>(std::lround(width));
    int cy = static_cast<int>(std::lround(height));
    if (!resizable_) {
        GdkGeometry hints{};
        hints.min_width = hints.max_width = cx;
        hints.min_height = hints.max_height = cy;
        gtk_window_set_geometry_hints(w, nullptr, &hints,
                                      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
    gtk_window_set_default_size(w, cx, cy);
    gtk_window_resize(w, cx, cy);
}

bool WebWindow::start_dragging() {
    if (!window_ || !last_press_) return false;
    // Only while the press that began it is still held; a late request must not start a drag
    // that no release will end.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    GdkModifierType mask{};
    gint x = 0, y = 0;
    gdk_window_get_device_position(gdk_screen_get_root_window(gtk_widget_get_screen(window_)), pointer,
                                   &x, &y, &mask);
    if (!(mask & GDK_BUTTON1_MASK)) return false;
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(last_press_->button), x, y,
                               last_press_->time);
    return true;
}

void WebWindow::perform(const Operation& op, WebKitScriptMessageReply* reply, JSCContext* js) {
    if (!window_) return reply_error(reply, "The window " + label_ + " is closed.");
    struct Visitor {
        WebWindow& w;
        WebKitScriptMessageReply* reply;
        JSCContext* js;
        void ok() { reply_value(reply, js, "null"); }
        void operator()(const Listen& l) {
            reply_value(reply, js, std::to_string(w.app_.emitter().listen(l.event)));
        }
        void operator()(const Unlisten& u) {
            w.app_.emitter().unlisten(u.event, u.id);
            ok();
        }
        void operator()(const CloseWindow&) {
            ok();
            gtk_window_close(GTK_WINDOW(w.window_));  // goes through delete-event, like the WM's close
        }
        void operator()(const Minimize&) {
            gtk_window_iconify(GTK_WINDOW(w.window_));
            ok();
        }
        void operator()(const SetAlwaysOnTop& a) {
            w.set_always_on_top(a.value);
            ok();
        }
        void operator()(const SetSize& s) {
            w.set_size(s.width, s.height);
            ok();
        }
        void operator()(const SetSkipTaskbar& s) {
            w.set_skip_taskbar(s.value);
            ok();
        }
        void operator()(const StartDragging&) {
            w.start_dragging();
            ok();
        }
    };
    std::visit(Visitor{*this, reply, js}, op);
}

// ---- signals -----------------------------------------------------------------------------------

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<WebWindow*>(self)->deliver({.kind = WindowEventKind::CloseRequested});
    return FALSE;  // never prevented
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    w->window_ = nullptr;
    w->view_ = nullptr;
    w->app_.window_gone(*w);
}

gboolean WebWindow::on_map(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<WebWindow*>(self)->shown_ = true;
    return FALSE;
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    // Before its first map the window is only being prepared (created at 0,0, then sized and
    // placed); those are not moves.
    if (!w->shown_) return FALSE;
    int s = w->scale();
    std::pair<std::int32_t, std::int32_t> position{event->x * s, event->y * s};
    if (w->last_position_ != position) {
        w->last_position_ = position;
        w->deliver({.kind = WindowEventKind::Moved, .x = position.first, .y = position.second});
    }
    return FALSE;
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<WebWindow*>(self)->deliver({.kind = WindowEventKind::Focused, .focused = true});
    return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<WebWindow*>(self)->deliver({.kind = WindowEventKind::Focused, .focused = false});
    return FALSE;
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) w->last_press_ = *event;
    w->tooltips_held_ = true;
    return FALSE;  // the page gets the press as usual
}

gboolean WebWindow::on_motion(GtkWidget*, GdkEventMotion*, gpointer self) {
    static_cast<WebWindow*>(self)->tooltips_held_ = false;
    return FALSE;
}

// A press hides the tooltip, and none shows again until the pointer moves. WebKit names the
// element under the pointer only after the page has handled the press, so without this the
// tooltip of a button that opened a dialog would appear over the dialog and stay there.
gboolean WebWindow::on_query_tooltip(GtkWidget* widget, gint, gint, gboolean keyboard, GtkTooltip*, gpointer self) {
    if (keyboard || !static_cast<WebWindow*>(self)->tooltips_held_) return FALSE;
    g_signal_stop_emission_by_name(widget, "query-tooltip");
    return FALSE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && is_own_uri(uri) && static_cast<WebWindow*>(self)->navigation_.permit(uri))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // A new document has none of the old one's listeners.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebWindow*>(self)->app_.emitter().forget_listeners();
}

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    // Ended on purpose (the view going away) is no failure. Otherwise the page is gone and the
    // view would stay blank: load it again, at the window's first size, which the new page
    // expects whatever size the old one had asked for.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* w = static_cast<WebWindow*>(self);
    if (!w->window_ || w->page_uri_.empty() || w->reload_source_) return;
    // Never from inside this signal: a replacement that ends before it has reported to WebKit
    // aborts the whole process, so it is started only after a pause that grows while ends repeat.
    const auto delay = w->reload_delay_.after_end(ReloadDelay::Clock::now());
    w->reload_source_ = g_timeout_add(static_cast<guint>(delay.count()), reload_after_end, w);
}

gboolean WebWindow::reload_after_end(gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    w->reload_source_ = 0;
    if (w->window_) {
        w->resize_to(w->size_.width, w->size_.height);
        w->load_page();
    }
    return G_SOURCE_REMOVE;
}

gboolean WebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) {
    return TRUE;  // no browser menu (back, forward, reload): the page is the whole interface
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    // Only the page of our own origin may talk to the core.
    const char* uri = w->view_ ? webkit_web_view_get_uri(w->view_) : nullptr;
    if (!uri || !is_own_uri(uri)) {
        reply_error(reply, "The shell accepts messages only from its own page.");
        return TRUE;
    }
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    Message message = parse_message(text ? text : "", w->app_.context().permissions);
    g_free(text);
    JSCContext* js = jsc_value_get_context(value);
    if (auto* refusal = std::get_if<Refusal>(&message)) {
        reply_error(reply, refusal->text);
    } else if (auto* op = std::get_if<Operation>(&message)) {
        w->perform(*op, reply, js);
    } else {
        w->app_.handle_command(std::move(std::get<CommandMessage>(message)), reply, js);
    }
    return TRUE;
}

}  // namespace orvel::shell
