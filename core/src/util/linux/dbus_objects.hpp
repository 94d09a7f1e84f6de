// Calls into a desktop service over GDBus and a snapshot of its objects (one GetManagedObjects
// call), with typed reads of their properties. A property that is missing or of another type
// reads as none, so a service that sends odd values gives a partial record, never a crash.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvel::dbus {

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// How long a call waits for its answer: GDBus's own default.
inline constexpr std::chrono::milliseconds kCallTimeout{25'000};

// A private connection to the bus (not the process's shared one), owned by the caller. Reaching
// the bus and the handshake are bounded by `limit`, as a call is by its time-out; the bus's Hello
// is a call of its own. A bus that takes the connection and never answers fails as an unanswered
// call does (G_IO_ERROR_TIMED_OUT). The connection's own signals go to the caller's main context.
// None, with the error in `error`, on failure.
GDBusConnection* connect(GBusType bus, Error& error, std::chrono::milliseconds limit = kCallTimeout);

// A method call that does not start a service that is not running, waiting at most kCallTimeout.
// The reply, or the error in `error`.
Variant call(GDBusConnection* connection, const char* service, const char* path, const char* interface,
             const char* method, GVariant* parameters, const GVariantType* reply_type, Error& error);

// The D-Bus error name of a remote error ("org.freedesktop.DBus.Error.ServiceUnknown"), or empty.
std::string remote_error_name(const GError* error);

// Properties (a{sv}) read by name; borrowed from the snapshot that holds them.
class Properties {
public:
    explicit Properties(GVariant* dict = nullptr) : dict_(dict) {}
    explicit operator bool() const { return dict_ != nullptr; }

    std::optional<std::string> text(const char* name) const;  // s or o
    std::optional<std::uint32_t> u32(const char* name) const;
    std::optional<std::uint64_t> u64(const char* name) const;
    std::optional<std::uint8_t> byte(const char* name) const;
    std::optional<bool> boolean(const char* name) const;
    bool has(const char* name) const;
    std::optional<std::string> bytes(const char* name) const;  // ay
    std::vector<std::string> paths(const char* name) const;    // ao

private:
    Variant value(const char* name, const GVariantType* type) const;
    GVariant* dict_;
};

// One GetManagedObjects answer: every object's interfaces with their properties.
class Objects {
public:
    static std::optional<Objects> fetch(GDBusConnection* connection, const char* service, const char* root,
                                        Error& error);

    Properties properties(std::string_view path, const char* interface) const;
    // The paths that carry `interface`, in the service's order.
    std::vector<std::string> with_interface(const char* interface) const;

private:
    Variant reply_;
    std::vector<std::pair<std::string, GVariant*>> objects_;  // path, a{sa{sv}}; borrowed
    std::unordered_map<std::string, std::size_t> index_;
    mutable std::vector<Variant> held_;  // the children looked up, kept alive with the snapshot
};

}  // namespace orvel::dbus
