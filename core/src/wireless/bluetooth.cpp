/*
 * Lists Bluetooth devices over both transports, and pairs or forgets a single device. A listing
 * queries classic and then LE, gathers devices with distinct ids in one Listing, sorts them, and
 * fails only when no paired or unpaired query succeeded. Pairing and forgetting query the devices
 * again and find theirs by id, so the key from a listing is enough to name it. A pairing is
 * started on the event loop while the job waits for its result; forgetting stays within the job.
 */
#include "wireless/bluetooth.hpp"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "tasks/main_thread_request.hpp"
#include "util/json_writer.hpp"
#include "util/unicode_space.hpp"
#include "util/utf8.hpp"

namespace orvel::wireless {

namespace {

using Devices = std::vector<BluetoothDevice>;

// The ids of a connected query's devices.
std::unordered_set<std::string> collect_device_ids(const std::vector<DeviceRecord>& records) {
    // Ids pass through valid_utf8 here, in keep_devices and in find_device_by_id, so one device
    // gives the same key in each; a raw id compared with a converted one could fail to match.
    std::unordered_set<std::string> ids;
    for (const auto& record : records) ids.insert(valid_utf8(record.id));
    return ids;
}

// What one listing gathers; nothing of it outlives the call.
struct Listing {
    Devices kept;
    // Shared by both transports and their queries, so an id is listed once.
    std::unordered_set<std::string> kept_keys;
    // The text of the latest failed query, used only if succeeded stays false.
    std::optional<std::string> failure;
    bool succeeded = false;
};

// The first named record with an id wins. Classic is listed before LE, so a device found as paired
// in both stays one entry, with le false and the connection state of the classic query.
void keep_devices(Listing& listing, const std::vector<DeviceRecord>& records, bool le, bool paired,
                  const std::optional<std::unordered_set<std::string>>& connected) {
    for (const auto& record : records) {
        auto key = valid_utf8(record.id);
        auto name = valid_utf8(record.name);
        // A blank name leaves the key free for a later query that names the device.
        if (unicode::trim_white_space(name).empty()) continue;
        if (!listing.kept_keys.insert(key).second) continue;
        // Left empty when the connected query failed, which keeps unknown apart from not
        // connected. The lookup has to come before key is moved into the entry.
        std::optional<bool> is_connected;
        if (connected) is_connected = connected->contains(key);
        listing.kept.push_back(BluetoothDevice{std::move(key), std::move(name), paired, le, is_connected});
    }
}

void list_transport(Listing& listing, BluetoothDevices& devices, bool le, bool discover,
                    tasks::SystemMessages& messages) {
    std::optional<std::unordered_set<std::string>> connected;
    // A failed connected query only leaves the transport's devices without a connection state.
    if (auto found = devices.find_all(le, DeviceQuery::Connected); auto* records = std::get_if<0>(&found)) {
        connected = collect_device_ids(*records);
    }
    for (const auto query : {DeviceQuery::Paired, DeviceQuery::Unpaired}) {
        if (query == DeviceQuery::Unpaired && !discover) break;
        auto found = devices.find_all(le, query);
        // A failed query does not end the listing: if the paired query fails and the unpaired one
        // succeeds, the nearby devices are still returned.
        if (auto* failure = std::get_if<tasks::RuntimeFailure>(&found)) {
            listing.failure = tasks::winrt_error_text(*failure, messages);
            continue;
        }
        listing.succeeded = true;
        keep_devices(listing, std::get<0>(found), le, query == DeviceQuery::Paired, connected);
    }
}

// Each order key is computed once, before its device is moved, instead of in every comparison. The
// stable sort leaves devices that compare equal in the order the queries found them.
void sort_devices(Devices& devices) {
    struct Keyed {
        BluetoothDevice device;
        std::string key;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(devices.size());
    for (auto& device : devices) {
        auto key = order_key(device.name);
        keyed.push_back({std::move(device), std::move(key)});
    }
    std::ranges::stable_sort(
        keyed, [](const Keyed& a, const Keyed& b) { return bluetooth_order(a.device, a.key, b.device, b.key); });
    devices.clear();
    for (auto& item : keyed) devices.push_back(std::move(item.device));
}

}  // namespace

std::string order_key(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: the default mapping, with the final-sigma rule and no language's exceptions.
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), ucasemap_close);
    // Without a case map the name itself is the key, so the device still sorts, by its original
    // bytes.
    if (U_FAILURE(status)) return std::string(name);
    // Lower-casing can lengthen a name: twenty "İ" take 40 bytes and become 60, more than the 56
    // reserved here. The first attempt then reports the needed length, out grows to 60, and the
    // second attempt fits.
    std::string out(name.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // ICU functions do nothing when handed a failed status, so the overflow of the first
        // attempt must be cleared before the second.
        status = U_ZERO_ERROR;
        const auto length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), name.data(),
                                                 static_cast<int32_t>(name.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status)) return std::string(name);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::string(name);
}

bool bluetooth_order(const BluetoothDevice& a, std::string_view a_key, const BluetoothDevice& b,
                     std::string_view b_key) {
    // An unknown connection state ranks with not connected, so such a device is placed by its
    // pairing and name alone.
    const bool a_connected = a.connected.value_or(false), b_connected = b.connected.value_or(false);
    if (a_connected != b_connected) return a_connected;
    if (a.paired != b.paired) return a.paired;
    // string_view compares as unsigned bytes (char_traits<char>::lt), the shorter prefix first.
    return a_key < b_key;
}

tasks::Outcome<Devices> list_bluetooth_devices(BluetoothDevices& devices, bool discover,
                                               tasks::SystemMessages& messages) {
    Listing listing;
    for (const bool le : {false, true}) list_transport(listing, devices, le, discover, messages);
    // One successful query is enough for a list, even an empty one; the failures of the others are
    // then dropped.
    if (!listing.succeeded) return tasks::Message{listing.failure.value_or("")};
    sort_devices(listing.kept);
    return std::move(listing.kept);
}

tasks::Outcome<Devices> bluetooth_list_job(tasks::RuntimeFrame& frame, BluetoothDevices& devices, bool discover) {
    return tasks::with_runtime_frame<Devices>(frame, [&] { return list_bluetooth_devices(devices, discover, frame); });
}

namespace {

// The closure takes over the pairing object, so pair() is called and this reference released on
// the event-loop thread, while the job's own thread waits for the operation.
tasks::Outcome<tasks::Nothing> pair_device(tasks::RuntimeFrame& frame, shell::App& app,
                                           std::shared_ptr<DevicePairing> pairing) {
    auto started = tasks::request_on_main_thread<std::int32_t>(
        app,
        [pairing = std::move(pairing)]() mutable {
            auto operation = pairing->pair();
            pairing.reset();  // released on the event-loop thread once the pairing is under way
            return operation;
        },
        frame);
    if (auto* message = std::get_if<tasks::Message>(&started)) return std::move(*message);
    const auto status = tasks::await_operation(*std::get<0>(started));
    if (auto* failure = std::get_if<tasks::RuntimeFailure>(&status)) return text_of(*failure, frame);
    const auto value = std::get<0>(status);
    // An operation that completes can still be an unsuccessful pairing: kPairingCanceled (14)
    // gives the fixed text, whereas a RuntimeFailure above gives the system's text.
    if (value != kPaired && value != kAlreadyPaired) return tasks::Message{std::string(kPairingNotCompleted)};
    return tasks::Nothing{};
}

tasks::Outcome<tasks::Nothing> forget_device(tasks::RuntimeFrame& frame, DevicePairing& pairing) {
    const auto status = pairing.unpair();
    if (auto* failure = std::get_if<tasks::RuntimeFailure>(&status)) return text_of(*failure, frame);
    const auto value = std::get<0>(status);
    // A device that was already unpaired counts as forgotten, since the wanted state is reached.
    if (value != kUnpaired && value != kAlreadyUnpaired) return tasks::Message{std::string(kRemoveFailed)};
    return tasks::Nothing{};
}

// The first device of the list whose id equals `key` byte for byte.
const DeviceRecord* find_device_by_id(const std::vector<DeviceRecord>& records, std::string_view key) {
    // The result points into records, so the caller must keep that vector alive and unchanged
    // while using it.
    for (const auto& record : records) {
        if (valid_utf8(record.id) == key) return &record;
    }
    return nullptr;
}

}  // namespace

tasks::Outcome<tasks::Nothing> bluetooth_pair_job(tasks::RuntimeFrame& frame, BluetoothDevices& devices,
                                                  shell::App& app, std::string_view key, bool le, bool pair) {
    return tasks::with_runtime_frame<tasks::Nothing>(frame, [&]() -> tasks::Outcome<tasks::Nothing> {
        // Only the devices of the opposite state can change to the asked one.
        auto found = devices.find_all(le, pair ? DeviceQuery::Unpaired : DeviceQuery::Paired);
        if (auto* failure = std::get_if<tasks::RuntimeFailure>(&found)) return text_of(*failure, frame);
        const auto* device = find_device_by_id(std::get<0>(found), key);
        // Also the answer when the device already has the asked state: a paired device is absent
        // from the unpaired query, so asking to pair it again ends here.
        if (!device) return tasks::Message{std::string(kDeviceGone)};

        auto pairing = devices.pairing(*device);
        if (auto* failure = std::get_if<tasks::RuntimeFailure>(&pairing)) return text_of(*failure, frame);
        auto& object = std::get<0>(pairing);
        // A successful result may still hold a null pointer, which must be caught before either
        // branch dereferences it.
        if (!object) return text_of(no_object(), frame);
        if (pair) return pair_device(frame, app, std::move(object));
        return forget_device(frame, *object);
    });
}

std::string serialize_bluetooth_device(const BluetoothDevice& device) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.field("key", device.key);
    w.field("name", device.name);
    w.field("paired", device.paired);
    w.field("connected", device.connected);
    w.field("le", device.le);
    w.end_object();
    return out;
}

std::string serialize_bluetooth_devices(const Devices& devices) {
    return json::array_of(devices, serialize_bluetooth_device);
}

}  // namespace orvel::wireless
