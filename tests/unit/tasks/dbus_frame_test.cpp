// The runtime frame on a private D-Bus bus of the test's own: a connection per job, closed when
// it leaves unless shared on; D-Bus and errno failures read as the message rules expect.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tasks/linux/dbus_frame.hpp"

namespace orvel::tasks {
namespace {

using namespace std::chrono_literals;

// A unix socket that takes connections (the kernel completes them from its backlog) and never
// says a word, as a bus daemon that has stopped answering.
class SilentBus {
public:
    SilentBus() {
        // mkdtemp writes the generated name over the X's in this buffer, so it has to be a
        // writable array; a fresh folder per instance keeps socket paths from colliding.
        char folder[] = "/tmp/orvel-silent-bus-XXXXXX";
        folder_ = mkdtemp(folder);
        path_ = folder_ / "bus";
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The copy adds no terminator; the zeroed address and the byte held back from the size
        // leave a zero after the path.
        path_.native().copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(fd_, 16), 0);
    }
    ~SilentBus() {
        // Closing the socket leaves its file on disk, so the whole folder is removed afterwards.
        close(fd_);
        std::filesystem::remove_all(folder_);
    }
    std::string address() const { return "unix:path=" + path_.string(); }

private:
    std::filesystem::path folder_, path_;
    int fd_ = -1;
};

TEST(DbusFailure, ARemoteErrorsOwnMessageIsItsRestrictedDescription) {
    // GLib puts the remote error's name in front of the message it builds here, so "Page Timeout"
    // comes back alone only if the conversion strips that prefix.
    GError* error = g_dbus_error_new_for_dbus_error("org.bluez.Error.Failed", "Page Timeout");
    auto failure = failure_from_gerror(error);
    // The failure is read after this free, so it has to own its text.
    g_error_free(error);
    ASSERT_TRUE(failure.error && failure.error->details);
    EXPECT_EQ(failure.error->details->restricted_description, "Page Timeout");
    EXPECT_LT(failure.code, 0);
    // This frame is not entered; it serves only as the source of system text that winrt_error_text
    // asks for.
    DbusFrame frame;
    EXPECT_EQ(winrt_error_text(failure, frame), "Windows reported Page Timeout. Try Windows Settings.");
}

TEST(DbusFailure, ALocalErrorHasItsPlainDescriptionAndAnErrnoTheSystemText) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "The connection is closed");
    auto failure = failure_from_gerror(error);
    g_error_free(error);
    DbusFrame frame;
    EXPECT_EQ(winrt_error_text(failure, frame), "Windows reported The connection is closed. Try Windows Settings.");
    EXPECT_EQ(winrt_error_text(failure_from_errno(EACCES), frame),
              "Windows reported Permission denied. Try Windows Settings.");
    // The frame has no words for this code and answers an empty string instead of an error.
    EXPECT_EQ(frame.system_text(0x80004005, false), "");
}

TEST(DbusFrame, ABusThatCannotBeReachedFailsToEnter) {
    // GIO takes the system bus address from this variable, so it must be set before enter. It
    // stays set for the process; the next test sets its own and the later ones use the session
    // bus.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvel-test-bus", 1);
    DbusFrame frame;
    auto failure = frame.enter();
    // enter answers an empty optional on success, so a value here is the failure, and it must
    // exist before it is dereferenced below.
    ASSERT_TRUE(failure);
    EXPECT_EQ(frame.connection(), nullptr);
    const auto text = winrt_error_text(*failure, frame);
    EXPECT_TRUE(text.starts_with("Windows reported ")) << text;
    // GIO words the rest of the sentence, so only the part that comes from errno is looked for.
    EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
    EXPECT_EQ(g_main_context_get_thread_default(), nullptr);  // nothing left pushed
}

TEST(DbusFrame, ABusThatNeverAnswersFailsToEnterAsAnUnansweredCall) {
    SilentBus silent;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", silent.address().c_str(), 1);
    // The second argument bounds the wait for the handshake; connecting succeeds here, so without
    // a limit enter would have nothing to end it.
    DbusFrame frame(G_BUS_TYPE_SYSTEM, 200ms);
    auto failure = frame.enter();
    ASSERT_TRUE(failure);
    EXPECT_EQ(frame.connection(), nullptr);
    EXPECT_EQ(winrt_error_text(*failure, frame), "Windows reported Timeout was reached. Try Windows Settings.");
    EXPECT_EQ(g_main_context_get_thread_default(), nullptr);  // nothing left pushed
}

class PrivateBus : public testing::Test {
protected:
    // Runs once for the suite, so its tests share one daemon and differ only in their connections.
    static void SetUpTestSuite() {
        bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus);  // sets DBUS_SESSION_BUS_ADDRESS for this process
    }
    static void TearDownTestSuite() {
        g_test_dbus_down(bus);
        g_object_unref(bus);
    }
    static inline GTestDBus* bus = nullptr;
};

TEST_F(PrivateBus, EachFrameHasItsOwnConnectionClosedWhenItLeaves) {
    DbusFrame first(G_BUS_TYPE_SESSION), second(G_BUS_TYPE_SESSION);
    ASSERT_FALSE(first.enter());
    ASSERT_FALSE(second.enter());
    EXPECT_NE(first.connection(), second.connection());
    // The bus gives out one unique name per connection, so different names prove two clients at
    // the daemon and not just two objects in this process.
    EXPECT_STRNE(g_dbus_connection_get_unique_name(first.connection()),
                 g_dbus_connection_get_unique_name(second.connection()));
    // The extra reference keeps the object readable after leave, and it also shows that leave
    // closes the connection outright instead of relying on the last unref.
    GDBusConnection* kept = G_DBUS_CONNECTION(g_object_ref(second.connection()));
    // The frame entered last leaves first, because GLib's thread-default contexts form a stack and
    // must be popped in reverse order.
    second.leave();
    EXPECT_TRUE(g_dbus_connection_is_closed(kept));
    g_object_unref(kept);
    first.leave();
    EXPECT_EQ(g_main_context_get_thread_default(), nullptr);
}

TEST_F(PrivateBus, ASharedConnectionOutlivesTheFrameUntilTheLastShareGoes) {
    DbusFrame frame(G_BUS_TYPE_SESSION);
    ASSERT_FALSE(frame.enter());
    auto shared = frame.share();
    GDBusConnection* kept = G_DBUS_CONNECTION(g_object_ref(shared.get()));
    frame.leave();
    ASSERT_FALSE(g_dbus_connection_is_closed(kept));
    // Still usable, as by a closure that runs after the job has ended.
    GVariant* id = g_dbus_connection_call_sync(kept, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    // The reply arrives although the frame's context is no longer pushed or iterated: GDBus reads
    // the socket on a worker thread of its own.
    ASSERT_NE(id, nullptr);
    g_variant_unref(id);
    // Copied now because the string belongs to the connection, which is released before the bus is
    // asked about the name.
    const std::string name = g_dbus_connection_get_unique_name(kept);
    shared.reset();
    g_object_unref(kept);
    EXPECT_EQ(g_main_context_get_thread_default(), nullptr);

    // The last share's release closes it: the bus sees that client go.
    DbusFrame observer(G_BUS_TYPE_SESSION);
    ASSERT_FALSE(observer.enter());
    auto owned = [&] {
        GVariant* reply =
            g_dbus_connection_call_sync(observer.connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()),
                                        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        // g_variant_get stores a gboolean, which is as wide as an int, so a C++ bool would be too
        // small to receive it.
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
        return has != FALSE;
    };
    // The daemon notices the departure in its own time, so this polls every 10 ms for up to 2000
    // rounds, about 20 seconds, and stops as soon as the name is gone.
    for (int i = 0; i < 2000 && owned(); ++i) g_usleep(10'000);
    EXPECT_FALSE(owned());
    observer.leave();
}

// The handshake runs on a context of its own; what the connection signals later goes to the
// context of the thread that made it, which the caller iterates.
TEST_F(PrivateBus, AConnectionSignalsOnTheContextOfItsMaker) {
    GMainContext* context = g_main_context_new();
    // Pushed before connecting, since a GDBusConnection takes the thread-default context at its
    // creation as the one for its signals.
    g_main_context_push_thread_default(context);
    dbus::Error error;
    GDBusConnection* connection = dbus::connect(G_BUS_TYPE_SESSION, error);
    ASSERT_NE(connection, nullptr) << error->message;
    // Whatever context the handshake used must have been popped again, leaving the caller's on
    // top.
    EXPECT_EQ(g_main_context_get_thread_default(), context);
    bool closed = false;
    g_signal_connect(connection, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer out) {
                         *static_cast<bool*>(out) = true;
                     }),
                     &closed);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    // Iterating without blocking lets the loop give up after 2000 rounds, about 10 seconds of
    // sleeping; a blocking iteration would hang if the signal went to another context.
    for (int i = 0; i < 2000 && !closed; ++i) {
        if (!g_main_context_iteration(context, FALSE)) g_usleep(5'000);
    }
    EXPECT_TRUE(closed);
    g_object_unref(connection);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

TEST_F(PrivateBus, AStartedCallCompletesOnTheJobsContext) {
    DbusFrame frame(G_BUS_TYPE_SESSION);
    ASSERT_FALSE(frame.enter());
    auto ok = start_call(frame.connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "GetId", nullptr);
    auto bad = start_call(frame.connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "NoSuchMethod", nullptr);
    // The replies are dispatched by the context this thread iterates, so both calls are driven to
    // an end before either is awaited. TRUE sleeps until the next event instead of spinning.
    while (ok->status() == AsyncStatus::Started || bad->status() == AsyncStatus::Started)
        g_main_context_iteration(frame.context(), TRUE);
    auto id = std::get<Variant>(await_operation(*ok));
    EXPECT_TRUE(g_variant_is_of_type(id.get(), G_VARIANT_TYPE("(s)")));
    auto failure = std::get<RuntimeFailure>(await_operation(*bad));
    const auto text = winrt_error_text(failure, frame);
    // The D-Bus error name must be stripped, while the daemon's own sentence, which mentions the
    // method, remains.
    EXPECT_EQ(text.find("org.freedesktop.DBus.Error"), std::string::npos) << text;
    EXPECT_NE(text.find("NoSuchMethod"), std::string::npos) << text;
    frame.leave();
}

}  // namespace
}  // namespace orvel::tasks
