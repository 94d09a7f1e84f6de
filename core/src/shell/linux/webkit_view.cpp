// The web side of the shell: the page-file scheme, the command channel, replies and events.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstdio>

#include "shell/args.hpp"
#include "shell/linux/gtk_internal.hpp"
#include "shell/page_server.hpp"

namespace orvel::shell {

// The slash must follow the origin directly, so the bare origin and a longer host that merely
// begins with the same text both fail.
bool is_own_uri(std::string_view uri) {
    return uri.starts_with(kOrigin) && uri.size() > kOrigin.size() && uri[kOrigin.size()] == '/';
}

// ---- the injected channel ---------------------------------------------------------------------

// Defines window.__ORVEL_IPC__: post() sends one message and settles with the parsed result or
// the core's text; on/off/deliver keep the page's local event callbacks. The handler object is
// taken once, so a page script that later replaces window.webkit cannot intercept messages.
const char* const kIpcScript = R"js((() => {
  'use strict';
  if (window.__ORVEL_IPC__ || !window.webkit || !window.webkit.messageHandlers) return;
  const channel = window.webkit.messageHandlers.ipc;
  if (!channel) return;
  const send = channel.postMessage.bind(channel);
  const listeners = new Map();
  const text = (e) => (e && typeof e.message === 'string' ? e.message : String(e));
  const ipc = {
    post(message) {
      let body;
      try {
        body = JSON.stringify(message);
      } catch (e) {
        return Promise.reject(text(e));
      }
      return send(body).then((reply) => JSON.parse(reply), (e) => { throw text(e); });
    },
    on(event, fn) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(fn);
    },
    off(event, fn) {
      const set = listeners.get(event);
      if (set && set.delete(fn) && set.size === 0) listeners.delete(event);
    },
    deliver(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const fn of set) {
        try { fn(payload); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, '__ORVEL_IPC__', { value: Object.freeze(ipc) });
})();)js";

// ---- replies ----------------------------------------------------------------------------------

void reply_value(WebKitScriptMessageReply* reply, JSCContext* js, std::string_view json) {
    // The JSON travels as a plain JavaScript string; post() in the injected script parses it on
    // arrival.
    std::string copy(json);  // jsc wants a terminated string
    JSCValue* value = jsc_value_new_string(js, copy.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// The text becomes the message of the error that the page's promise rejects with, and post()
// rethrows just that text.
void reply_error(WebKitScriptMessageReply* reply, std::string_view text) {
    std::string copy(text);
    webkit_script_message_reply_return_error_message(reply, copy.c_str());
}

// Takes its own references to the reply and the script context, so both outlive the message
// handler until an answer is delivered. They are released by the cleanup callback in answer(), not
// by the destructor.
ReplyResponder::ReplyResponder(std::string command, WebKitScriptMessageReply* reply, JSCContext* js)
    : command_(std::move(command)),
      reply_(webkit_script_message_reply_ref(reply)),
      js_(JSC_CONTEXT(g_object_ref(js))) {}

ReplyResponder::~ReplyResponder() {
    // A call dropped without an answer would leave the page's promise waiting for ever.
    if (!answered_.load()) answer(false, "Command " + command_ + " ended without an answer.");
}

void ReplyResponder::resolve(std::string json) { answer(true, std::move(json)); }
void ReplyResponder::reject(std::string text) { answer(false, std::move(text)); }

void ReplyResponder::answer(bool ok, std::string text) {
    // The first answer wins, from whichever thread it comes; later ones, the destructor's
    // included, do nothing.
    if (answered_.exchange(true)) return;
    struct Answer {
        bool ok;
        std::string text;
        WebKitScriptMessageReply* reply;
        JSCContext* js;
    };
    // Both references move into the heap object, because the responder may be gone before the loop
    // runs the callback. The members are cleared to show that they are no longer owned here.
    auto* a = new Answer{ok, std::move(text), reply_, js_};
    reply_ = nullptr;
    js_ = nullptr;
    // Runs at once when called on the event-loop thread, else from that loop.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* a = static_cast<Answer*>(data);
            if (a->ok)
                reply_value(a->reply, a->js, a->text);
            else
                reply_error(a->reply, a->text);
            return G_SOURCE_REMOVE;
        },
        a,
        [](gpointer data) {
            // Runs once the answer has been delivered and drops the references on the loop's side,
            // not on the thread that called answer().
            auto* a = static_cast<Answer*>(data);
            webkit_script_message_reply_unref(a->reply);
            g_object_unref(a->js);
            delete a;
        });
}

// ---- events -----------------------------------------------------------------------------------

namespace {

// Appends `s` as a JavaScript string literal.
void append_js_string(std::string& out, std::string_view s) {
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// A stalled loop must not let emits pile up without bound.
constexpr std::size_t kPendingLimit = 4u << 20;

// With no prepare or check function, the source fires on its ready time alone: -1 keeps it asleep,
// 0 wakes it at the next turn of the loop.
GSourceFuncs emitter_source_funcs = {
    nullptr, nullptr,
    [](GSource*, GSourceFunc callback, gpointer data) -> gboolean {
        return callback ? callback(data) : G_SOURCE_CONTINUE;
    },
    nullptr, nullptr, nullptr};

}  // namespace

// Attaches one lasting source to the default main context; emit() only has to move its ready time.
// The callback holds a plain pointer to this object, so the emitter must stay at its address while
// the source is attached.
WebEmitter::WebEmitter() {
    pending_.reserve(4096);
    running_.reserve(4096);
    source_ = g_source_new(&emitter_source_funcs, sizeof(GSource));
    g_source_set_callback(
        source_,
        [](gpointer self) -> gboolean {
            static_cast<WebEmitter*>(self)->run_pending();
            return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    g_source_set_ready_time(source_, -1);
    g_source_set_name(source_, "orvel-emit");
    g_source_attach(source_, nullptr);
}

WebEmitter::~WebEmitter() {
    // Destroying detaches the source from the loop so that the callback no longer fires; the unref
    // then gives up the reference from g_source_new.
    g_source_destroy(source_);
    g_source_unref(source_);
}

// Queues one deliver() call for the page and may run on any thread. The payload is pasted in as
// JavaScript source, so it must already be a valid expression such as JSON. Several listeners on
// one event still produce a single call. False means that the event was dropped because the queue
// is full.
bool WebEmitter::emit(std::string_view event, std::string_view payload) {
    std::lock_guard lock(mutex_);
    bool listened = false;
    for (const auto& l : listeners_) listened = listened || l.event == event;
    if (!listened) return true;  // nobody listens: nothing to hand over
    // Tested before appending, so the queue can pass 4 MiB by the length of one message.
    if (pending_.size() > kPendingLimit) return false;
    pending_ += "window.__ORVEL_IPC__.deliver(";
    append_js_string(pending_, event);
    pending_ += ", ";
    pending_ += payload;
    pending_ += ");\n";
    // Wakes the loop; thread-safe and allocation-free.
    g_source_set_ready_time(source_, 0);
    return true;
}

void WebEmitter::run_pending() {
    // Put to sleep before the queue is taken. The other way round, an emit() between the two steps
    // would have its wake-up cancelled and its message would wait for the next emit.
    g_source_set_ready_time(source_, -1);
    {
        std::lock_guard lock(mutex_);
        running_.clear();
        // Swapping hands the two buffers back and forth, so their capacity is reused and the lock
        // is held only briefly. The script is evaluated after the lock is released, so emitting
        // threads do not wait for the web view.
        running_.swap(pending_);
    }
    if (running_.empty() || !view_) return;
    webkit_web_view_evaluate_javascript(view_, running_.data(), static_cast<gssize>(running_.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The view is set outside the mutex, so attach() and detach() belong on the event-loop thread,
// where run_pending() reads it.
void WebEmitter::attach(WebKitWebView* view) { view_ = view; }

void WebEmitter::detach() {
    view_ = nullptr;
    forget_listeners();
}

std::uint64_t WebEmitter::listen(std::string_view event) {
    std::lock_guard lock(mutex_);
    // Each registration gets a fresh id, even a repeated one for the same event.
    listeners_.push_back({std::string(event), ++next_id_});
    return next_id_;
}

void WebEmitter::unlisten(std::string_view event, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // Both the id and the event must match; an unknown pair removes nothing.
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
}

// Queued scripts go along with the listeners, so nothing meant for them runs later. The id counter
// keeps counting, so a late unlisten() with an old id cannot remove a newer listener. A wake-up
// already set finds an empty queue and does nothing.
void WebEmitter::forget_listeners() {
    std::lock_guard lock(mutex_);
    listeners_.clear();
    pending_.clear();
}

// ---- page files -------------------------------------------------------------------------------

namespace {

void finish(WebKitURISchemeRequest* request, guint status, const char* reason, GBytes* body,
            std::string_view type, const std::optional<std::string>& policy) {
    // The stream keeps its own reference to the bytes, and the response one to the stream, so the
    // caller and this function can each release theirs after the request is finished.
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, status, reason);
    std::string content_type(type);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    if (policy) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void finish_error(WebKitURISchemeRequest* request, guint status, const char* reason) {
    // The bytes are not copied, so reason must be a string that lives as long as the program, such
    // as a literal.
    GBytes* body = g_bytes_new_static(reason, std::char_traits<char>::length(reason));
    finish(request, status, reason, body, "text/plain", std::nullopt);
    g_bytes_unref(body);
}

// The path of an own-origin URI, without query or fragment.
std::optional<std::string_view> request_path(std::string_view uri) {
    if (!is_own_uri(uri)) return std::nullopt;
    auto path = uri.substr(kOrigin.size());
    // "/index.html?a#b" gives "/index.html"; with neither mark the search returns npos and the
    // whole path stays. The result points into the URI's own text.
    return path.substr(0, path.find_first_of("?#"));
}

}  // namespace

// A foreign origin or a path not in the table answers 404; a listed file that fails to unpack
// answers 500.
void serve_page_file(WebKitURISchemeRequest* request, const Context& context) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto path = request_path(uri ? uri : "");
    const PageFile* file = path ? find_page(*context.pages, *path) : nullptr;
    if (!file) return finish_error(request, 404, "Not Found");
    auto bytes = unpack(*file);
    if (!bytes) return finish_error(request, 500, "Internal Server Error");
    // Moved to the heap so that the GBytes can use the buffer without a copy; its free function
    // deletes the vector when the last reader lets go.
    auto* owned = new std::vector<unsigned char>(std::move(*bytes));
    GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer v) { delete static_cast<std::vector<unsigned char>*>(v); },
                                              owned);
    finish(request, 200, "OK", body, media_type(*path),
           policy_header(context.content_security_policy, *context.pages, *path));
    g_bytes_unref(body);
}

}  // namespace orvel::shell
