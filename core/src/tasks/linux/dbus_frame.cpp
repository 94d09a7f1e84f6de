/*
 * Gives a job its own main context and bus connection, and turns GLib errors and asynchronous
 * replies into the task layer's failures and operations. Entering pushes the context before
 * connecting, so calls started on this thread complete there; leaving closes the connection first
 * and gives up the context last. start_call needs no frame: it works on the connection it is
 * given.
 */
#include "tasks/linux/dbus_frame.hpp"

#include "tasks/linux/local_frame.hpp"
#include "util/linux/dbus_objects.hpp"

namespace orvel::tasks {

namespace {

// The code of each failure made here. Its upper half is not the errno facility, so system_text
// returns no text for it.
constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005);

// Consumes the error: the failure holds copies of its texts, so the GError can be freed here.
RuntimeFailure take(GError* error) {
    auto failure = failure_from_gerror(error);
    g_clear_error(&error);
    return failure;
}

}  // namespace

// context_ is null after leave and after a failed enter, so neither is undone twice.
DbusFrame::~DbusFrame() {
    if (context_) leave();
}

std::optional<RuntimeFailure> DbusFrame::enter() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    dbus::Error error;
    // The last reference's release closes a connection of its own (not a shared bus one).
    if (auto* connection = dbus::connect(bus_, error, connect_limit_)) {
        connection_.reset(connection, g_object_unref);
        return std::nullopt;
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(std::exchange(context_, nullptr));
    return failure_from_gerror(error.get());
}

void DbusFrame::leave() {
    if (connection_) {
        // Closed here at once when the job alone holds it; a share handed on closes it later.
        if (connection_.use_count() == 1) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
        connection_.reset();
    }
    if (context_) {
        // Let the closed connection's last callbacks run before the context goes.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        // Must run on the thread that entered, with this context on top of its stack.
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(std::exchange(context_, nullptr));
    }
}

std::string DbusFrame::system_text(std::uint32_t id, bool kernel_status) { return errno_text(id, kernel_status); }

RuntimeFailure failure_from_gerror(const GError* error) {
    if (!error) return {kFail, ErrorObject{}};
    ErrorObject object;
    const std::string text = error->message ? error->message : "";
    if (g_dbus_error_is_remote_error(error)) {
        // Stripping edits the message in place, so it works on a copy.
        // "GDBus.Error:org.freedesktop.DBus.Error.AccessDenied: Denied" becomes "Denied".
        GError* copy = g_error_copy(error);
        g_dbus_error_strip_remote_error(copy);
        object.details = ErrorObject::Details{text, std::string(copy->message ? copy->message : "")};
        g_error_free(copy);
    } else {
        object.description = text;
    }
    return {kFail, std::move(object)};
}

std::shared_ptr<AsyncOperation<Variant>> start_call(GDBusConnection* connection, const char* bus_name,
                                                    const char* object_path, const char* interface_name,
                                                    const char* method, GVariant* parameters) {
    auto operation = std::make_shared<AsyncOperation<Variant>>();
    g_dbus_connection_call(
        connection, bus_name, object_path, interface_name, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
        G_MAXINT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the heap-allocated share passed as the callback's data, which keeps the
            // operation alive until the reply even if the caller has dropped its own.
            std::unique_ptr<std::shared_ptr<AsyncOperation<Variant>>> op(
                static_cast<std::shared_ptr<AsyncOperation<Variant>>*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) {
                (*op)->complete(Variant(reply, g_variant_unref));
            } else {
                (*op)->fail(take(error));
            }
        },
        new std::shared_ptr<AsyncOperation<Variant>>(operation));
    return operation;
}

}  // namespace orvel::tasks
