// The runtime frame on D-Bus: a job that talks to a desktop service opens a private connection
// to the bus as its first step and closes it as its last, so jobs running at once share no
// connection, no match rules and no main context. The bus address comes from the environment
// (DBUS_SYSTEM_BUS_ADDRESS / DBUS_SESSION_BUS_ADDRESS), as GIO reads it. Connecting waits at most
// a call's time-out: a bus that never answers fails the job as an unanswered call does.
//
//     DbusFrame frame;  // the system bus
//     return with_runtime_frame<RadioInfo>(frame, [&]() -> Outcome<RadioInfo> {
//         GError* error = nullptr;
//         GVariant* reply = g_dbus_connection_call_sync(frame.connection(), ..., G_MAXINT, ..., &error);
//         if (!reply) return Message{winrt_error_text(failure_from_gerror(error), frame)};
//         ...
//     });
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <memory>

#include "tasks/linux/local_frame.hpp"
#include "tasks/runtime_frame.hpp"
#include "util/linux/dbus_objects.hpp"

namespace orvel::tasks {

class DbusFrame final : public RuntimeFrame {
public:
    explicit DbusFrame(GBusType bus = G_BUS_TYPE_SYSTEM, std::chrono::milliseconds connect_limit = dbus::kCallTimeout)
        : bus_(bus), connect_limit_(connect_limit) {}
    ~DbusFrame() override;  // leaves a frame that was entered and not left
    DbusFrame(const DbusFrame&) = delete;
    DbusFrame& operator=(const DbusFrame&) = delete;

    // Makes the job's main context the thread's default, then connects to the bus.
    std::optional<RuntimeFailure> enter() override;
    // Closes the connection, unless something the job handed on still shares it, and restores
    // the thread's main context.
    void leave() override;
    // The text of an errno carried in a code by failure_from_errno; none for other codes.
    std::string system_text(std::uint32_t id, bool kernel_status) override;

    // Valid between enter and leave. Async calls started on this thread complete on context().
    GDBusConnection* connection() const { return connection_.get(); }
    GMainContext* context() const { return context_; }
    // The connection for work that may outlive the job (a closure posted to the event-loop
    // thread): it stays open while a share is held, and closes when the last one goes.
    std::shared_ptr<GDBusConnection> share() const { return connection_; }

private:
    GBusType bus_;
    std::chrono::milliseconds connect_limit_;
    GMainContext* context_ = nullptr;
    std::shared_ptr<GDBusConnection> connection_;
};

// A D-Bus failure as the message rules read it: a remote error's own message is its restricted
// description (the error name cut off), the whole text its description; a local error has only
// the plain description.
RuntimeFailure failure_from_gerror(const GError* error);

using Variant = std::shared_ptr<GVariant>;  // owns one reference

// Starts a method call whose reply completes the returned operation. Its completion runs on the
// calling thread's default main context: start it on the event-loop thread (through
// request_on_main_thread), or iterate the job's own context while waiting. No time-out.
std::shared_ptr<AsyncOperation<Variant>> start_call(GDBusConnection* connection, const char* bus_name,
                                                    const char* object_path, const char* interface_name,
                                                    const char* method, GVariant* parameters);

}  // namespace orvel::tasks
