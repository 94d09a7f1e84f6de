/*
 * Opens a private bus connection, makes blocking method calls on it, and turns a GetManagedObjects
 * reply into a snapshot that is searched without further bus traffic. connect() yields the
 * connection that call() and Objects::fetch() work on; fetch() indexes the reply by object path,
 * and properties() hands out views whose typed reads reject a value of the wrong type. The views
 * borrow from the snapshot, so they must not outlive it.
 */
#include "util/linux/dbus_objects.hpp"

namespace orvel::dbus {

namespace {

gboolean cancel(gpointer cancellable) {
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    return G_SOURCE_REMOVE;
}

// Runs the connection's handshake (on GIO's worker) and waits for it on a context of its own,
// beside a timer that cancels it after `limit`. True when the timer fired.
bool handshake(GDBusConnection* connection, std::chrono::milliseconds limit, GError** error) {
    // While this context is the thread's default, the result of the asynchronous start is
    // delivered to it, so the loop below can wait without running the sources of the caller's own
    // context.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(timer, cancel, cancellable, nullptr);
    // Attached to the private context, the timer can fire only while the loop below iterates it.
    g_source_attach(timer, context);
    GAsyncResult* result = nullptr;
    // The callback takes its own reference, because GIO drops its one once the callback returns.
    // Storing the result is also what ends the loop, and `result` must stay in scope until then.
    g_async_initable_init_async(
        G_ASYNC_INITABLE(connection), G_PRIORITY_DEFAULT, cancellable,
        [](GObject*, GAsyncResult* done, gpointer out) {
            *static_cast<GAsyncResult**>(out) = G_ASYNC_RESULT(g_object_ref(done));
        },
        &result);
    // A cancelled handshake still ends: only then is its thread done with the connection.
    while (!result) g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_async_initable_init_finish(G_ASYNC_INITABLE(connection), result, error);
    g_object_unref(result);
    // Nothing but the timer cancels this object, so its state tells whether the limit passed, even
    // if the handshake had succeeded by then.
    const bool timed_out = g_cancellable_is_cancelled(cancellable);
    g_object_unref(cancellable);
    // Must undo the push on the same thread, before the context is released.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return timed_out;
}

}  // namespace

GDBusConnection* connect(GBusType bus, Error& error, std::chrono::milliseconds limit) {
    GError* raw = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(bus, nullptr, &raw);
    if (!address) {
        error.reset(raw);
        return nullptr;
    }
    // The message bus flag makes GDBus send Hello while it initialises the connection; a bus
    // expects that before other messages.
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    // Made here, so that it keeps the caller's main context for its signals.
    auto* connection =
        G_DBUS_CONNECTION(g_object_new(G_TYPE_DBUS_CONNECTION, "address", address, "flags", flags, nullptr));
    g_free(address);
    const bool timed_out = handshake(connection, limit, &raw);
    // The error decides, not the timer: a handshake that completes just as the limit passes still
    // gives its connection.
    if (!raw) return connection;
    g_object_unref(connection);
    // Only a cancellation is reworded; a different error that came while the timer fired keeps its
    // own code and text.
    if (timed_out && g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        // In the words GDBus gives a call that timed out.
        g_clear_error(&raw);
        raw = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, g_dgettext("glib20", "Timeout was reached"));
    }
    error.reset(raw);
    return nullptr;
}

Variant call(GDBusConnection* connection, const char* service, const char* path, const char* interface,
             const char* method, GVariant* parameters, const GVariantType* reply_type, Error& error) {
    GError* raw = nullptr;
    // Blocks the calling thread. A floating `parameters` is consumed by the call, and a reply that
    // does not match `reply_type` comes back as an error.
    GVariant* reply = g_dbus_connection_call_sync(connection, service, path, interface, method, parameters, reply_type,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  static_cast<gint>(kCallTimeout.count()), nullptr, &raw);
    // On success `raw` is still null, so this also clears an error left from an earlier call.
    error.reset(raw);
    return Variant(reply);
}

std::string remote_error_name(const GError* error) {
    // Errors raised locally, such as a time-out, carry no D-Bus name and give an empty string.
    if (!error || !g_dbus_error_is_remote_error(error)) return {};
    gchar* name = g_dbus_error_get_remote_error(error);
    std::string out = name ? name : "";
    g_free(name);
    return out;
}

Variant Properties::value(const char* name, const GVariantType* type) const {
    if (!dict_) return nullptr;
    // The lookup unpacks the variant around the property and returns a new reference, or null when
    // the name is missing or the type differs; the readers below turn null into none, false or an
    // empty list.
    return Variant(g_variant_lookup_value(dict_, name, type));
}

std::optional<std::string> Properties::text(const char* name) const {
    // Looked up without a type because two are accepted; g_variant_get_string() reads both.
    auto v = value(name, nullptr);
    if (!v || !(g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING) ||
                g_variant_is_of_type(v.get(), G_VARIANT_TYPE_OBJECT_PATH))) {
        return std::nullopt;
    }
    return std::string(g_variant_get_string(v.get(), nullptr));
}

std::optional<std::uint32_t> Properties::u32(const char* name) const {
    auto v = value(name, G_VARIANT_TYPE_UINT32);
    if (!v) return std::nullopt;
    return g_variant_get_uint32(v.get());
}

std::optional<std::uint64_t> Properties::u64(const char* name) const {
    auto v = value(name, G_VARIANT_TYPE_UINT64);
    if (!v) return std::nullopt;
    return g_variant_get_uint64(v.get());
}

std::optional<std::uint8_t> Properties::byte(const char* name) const {
    auto v = value(name, G_VARIANT_TYPE_BYTE);
    if (!v) return std::nullopt;
    return g_variant_get_byte(v.get());
}

std::optional<bool> Properties::boolean(const char* name) const {
    auto v = value(name, G_VARIANT_TYPE_BOOLEAN);
    if (!v) return std::nullopt;
    return g_variant_get_boolean(v.get()) != FALSE;
}

bool Properties::has(const char* name) const { return value(name, nullptr) != nullptr; }

std::optional<std::string> Properties::bytes(const char* name) const {
    auto v = value(name, G_VARIANT_TYPE_BYTESTRING);
    if (!v) return std::nullopt;
    gsize size = 0;
    // Read by length rather than as a C string, so zero bytes are kept. An empty array may come
    // back as a null pointer, which must not reach std::string.
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(v.get(), &size, 1));
    return std::string(data ? data : "", data ? size : 0);
}

std::vector<std::string> Properties::paths(const char* name) const {
    std::vector<std::string> out;
    auto v = value(name, G_VARIANT_TYPE_OBJECT_PATH_ARRAY);
    if (!v) return out;
    const auto n = g_variant_n_children(v.get());
    out.reserve(n);
    for (gsize i = 0; i < n; ++i) {
        Variant child(g_variant_get_child_value(v.get(), i));
        out.emplace_back(g_variant_get_string(child.get(), nullptr));
    }
    return out;
}

std::optional<Objects> Objects::fetch(GDBusConnection* connection, const char* service, const char* root,
                                      Error& error) {
    auto reply = call(connection, service, root, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr,
                      G_VARIANT_TYPE("(a{oa{sa{sv}}})"), error);
    if (!reply) return std::nullopt;
    Objects objects;
    // The reply is a tuple with one child, the array of objects.
    Variant all(g_variant_get_child_value(reply.get(), 0));
    const auto n = g_variant_n_children(all.get());
    objects.objects_.reserve(n);
    for (gsize i = 0; i < n; ++i) {
        Variant entry(g_variant_get_child_value(all.get(), i));
        Variant path(g_variant_get_child_value(entry.get(), 0));
        Variant interfaces(g_variant_get_child_value(entry.get(), 1));
        std::string name = g_variant_get_string(path.get(), nullptr);
        // Must come before the append: the current size is the position the object is about to
        // get, and `name` is copied here before it is moved. If a path came twice, the index would
        // keep the first.
        objects.index_.emplace(name, objects.objects_.size());
        // Stores a borrowed pointer. The next line moves the owning reference into `held_`, which
        // leaves the variant itself where it is.
        objects.objects_.emplace_back(std::move(name), interfaces.get());
        objects.held_.push_back(std::move(interfaces));
    }
    objects.held_.push_back(std::move(all));
    objects.reply_ = std::move(reply);
    return objects;
}

Properties Objects::properties(std::string_view path, const char* interface) const {
    const auto it = index_.find(std::string(path));
    // An unknown path and an absent interface both give an empty view, whose reads find nothing,
    // so callers can read without testing it first.
    if (it == index_.end()) return Properties{};
    GVariant* interfaces = objects_[it->second].second;
    // a{sa{sv}}: the dictionary of the interface, kept alive by the snapshot.
    GVariant* found = g_variant_lookup_value(interfaces, interface, G_VARIANT_TYPE_VARDICT);
    if (!found) return Properties{};
    // Each successful lookup adds a reference, repeated ones too. As this changes a mutable
    // member, two threads must not call properties() on one snapshot at once.
    held_.emplace_back(found);
    return Properties{found};
}

std::vector<std::string> Objects::with_interface(const char* interface) const {
    std::vector<std::string> out;
    for (const auto& [path, interfaces] : objects_) {
        // Only presence counts here, so the reference is dropped at the end of each pass instead
        // of being held.
        Variant found(g_variant_lookup_value(interfaces, interface, G_VARIANT_TYPE_VARDICT));
        if (found) out.push_back(path);
    }
    return out;
}

}  // namespace orvel::dbus
