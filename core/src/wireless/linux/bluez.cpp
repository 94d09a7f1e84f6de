#include "wireless/linux/bluez.hpp"

#include <algorithm>
#include <thread>

#include "tasks/linux/dbus_frame.hpp"
#include "util/linux/dbus_objects.hpp"

namespace orvel::wireless {

namespace {

constexpr const char* kService = "org.bluez";
constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
constexpr const char* kDeviceInterface = "org.bluez.Device1";

bool in_transport(const dbus::Properties& device, bool le) {
    const bool classic = device.has("Class");
    return le ? (!classic || device.has("Appearance")) : classic;
}

bool in_query(const dbus::Properties& device, DeviceQuery query) {
    switch (query) {
        case DeviceQuery::Connected:
            return device.boolean("Connected").value_or(false);
        case DeviceQuery::Paired:
            return device.boolean("Paired").value_or(false);
        case DeviceQuery::Unpaired:
            return !device.boolean("Paired").value_or(false);
    }
    return false;
}

// The name the user sees (the alias, which is the device's own name unless renamed); a device
// that never told its name has none, though BlueZ then makes an alias of its address.
std::string name_of(const dbus::Properties& device) {
    if (!device.has("Name")) return {};
    return device.text("Alias").value_or(device.text("Name").value_or(""));
}

// Shares the job's connection: a pairing started on the event-loop thread after the job has
// stopped waiting still has it, until BlueZ answers.
class BluezPairing final : public DevicePairing {
public:
    BluezPairing(std::shared_ptr<GDBusConnection> connection, std::string device, std::string adapter)
        : connection_(std::move(connection)), device_(std::move(device)), adapter_(std::move(adapter)) {}

    // Completes on the event loop's main context when BlueZ answers; no time-out, since the
    // desktop's agent may wait for the user.
    tasks::Started<std::int32_t> pair() override {
        auto operation = std::make_shared<tasks::AsyncOperation<std::int32_t>>();
        auto* slot = new PairCall{operation, connection_};
        g_dbus_connection_call(connection_.get(), kService, device_.c_str(), kDeviceInterface, "Pair", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr, paired, slot);
        return operation;
    }

    Result<std::int32_t> unpair() override {
        dbus::Error error;
        auto reply = dbus::call(connection_.get(), kService, adapter_.c_str(), kAdapterInterface, "RemoveDevice",
                                g_variant_new("(o)", device_.c_str()), nullptr, error);
        if (reply) return kUnpaired;
        const auto name = dbus::remote_error_name(error.get());
        if (name == "org.bluez.Error.DoesNotExist") return kAlreadyUnpaired;
        if (name.starts_with("org.bluez.Error.")) return kUnpairingFailed;
        return tasks::failure_from_gerror(error.get());
    }

private:
    // What the call's answer needs: the operation it completes, and the connection it comes on.
    struct PairCall {
        std::shared_ptr<tasks::AsyncOperation<std::int32_t>> operation;
        std::shared_ptr<GDBusConnection> connection;
    };

    // BlueZ's own failures are the pairing's failure, with its text; a cancel by the user at the
    // agent is a pairing that was not completed.
    static void paired(GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<PairCall> call(static_cast<PairCall*>(data));
        GError* raw = nullptr;
        dbus::Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        const dbus::Error error(raw);
        auto& operation = *call->operation;
        if (reply) return operation.complete(kPaired);
        const auto name = dbus::remote_error_name(error.get());
        if (name == "org.bluez.Error.AlreadyExists") return operation.complete(kAlreadyPaired);
        if (name == "org.bluez.Error.AuthenticationCanceled") return operation.complete(kPairingCanceled);
        operation.fail(tasks::failure_from_gerror(error.get()));
    }

    std::shared_ptr<GDBusConnection> connection_;
    std::string device_;
    std::string adapter_;
};

}  // namespace

BluezDevices::BluezDevices(tasks::DbusFrame& frame, std::chrono::milliseconds discovery)
    : frame_(frame), discovery_(discovery) {}

std::optional<tasks::RuntimeFailure> BluezDevices::discover() {
    discovered_ = true;
    dbus::Error error;
    if (!dbus::call(frame_.connection(), kService, adapter_.c_str(), kAdapterInterface, "StartDiscovery", nullptr,
                    nullptr, error)) {
        return tasks::failure_from_gerror(error.get());
    }
    std::this_thread::sleep_for(discovery_);
    dbus::call(frame_.connection(), kService, adapter_.c_str(), kAdapterInterface, "StopDiscovery", nullptr, nullptr,
               error);
    return std::nullopt;
}

// One snapshot of BlueZ's objects serves every query of the job (taken again after a discovery),
// so the queries agree with each other and a listing costs one round trip. A failed one is not
// asked again: a service that does not answer costs one time-out per job.
std::optional<tasks::RuntimeFailure> BluezDevices::snapshot() {
    if (failed_) return failed_;
    dbus::Error error;
    objects_ = dbus::Objects::fetch(frame_.connection(), kService, "/", error);
    if (!objects_) return failed_ = tasks::failure_from_gerror(error.get());
    // The first adapter by name (hci0 before hci1); without one there are no devices.
    const auto adapters = objects_->with_interface(kAdapterInterface);
    adapter_ = adapters.empty() ? std::string() : *std::ranges::min_element(adapters);
    return std::nullopt;
}

Result<std::vector<DeviceRecord>> BluezDevices::find_all(bool le, DeviceQuery query) {
    if (!objects_) {
        if (auto failure = snapshot()) return *failure;
    }
    if (adapter_.empty()) return std::vector<DeviceRecord>{};
    if (query == DeviceQuery::Unpaired && discovery_.count() > 0 && !discovered_) {
        if (auto failure = discover()) return *failure;
        if (auto failure = snapshot()) return *failure;
    }

    std::vector<DeviceRecord> records;
    for (auto& path : objects_->with_interface(kDeviceInterface)) {
        const auto device = objects_->properties(path, kDeviceInterface);
        if (device.text("Adapter") != adapter_ || !in_transport(device, le) || !in_query(device, query)) continue;
        records.push_back(DeviceRecord{std::move(path), name_of(device)});
    }
    return records;
}

Result<std::shared_ptr<DevicePairing>> BluezDevices::pairing(const DeviceRecord& device) {
    return std::shared_ptr<DevicePairing>(std::make_shared<BluezPairing>(frame_.share(), device.id, adapter_));
}

}  // namespace orvel::wireless
