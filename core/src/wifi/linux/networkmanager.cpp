/*
 * Serves the WlanClient interface on Linux by talking to NetworkManager over D-Bus.
 * NetworkManagerWlan::open() makes a private bus connection and gives it to an NmClient. Calls on
 * an interface go through lookup(), which has refresh() take a snapshot of the service's objects
 * and then finds the device by its Guid; answers are read from that snapshot, which a started scan
 * marks for renewal. Saved connections are fetched separately, on first need. Bus errors become
 * native codes in wlan_code_of(), and the free functions at the end make their decisions from
 * plain values, without the bus.
 */
#include "wifi/linux/networkmanager.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "util/linux/dbus_objects.hpp"
#include "util/utf8.hpp"
#include "wifi/wifi.hpp"

namespace orvel::wifi {

namespace {

constexpr const char* kService = "org.freedesktop.NetworkManager";
// NetworkManager keeps its object manager at this path, one level above kManager, so the fetch
// must start here.
constexpr const char* kRoot = "/org/freedesktop";
constexpr const char* kManager = "/org/freedesktop/NetworkManager";
constexpr const char* kManagerInterface = "org.freedesktop.NetworkManager";
constexpr const char* kSettings = "/org/freedesktop/NetworkManager/Settings";
constexpr const char* kSettingsInterface = "org.freedesktop.NetworkManager.Settings";
constexpr const char* kConnectionInterface = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr const char* kDeviceInterface = "org.freedesktop.NetworkManager.Device";
constexpr const char* kWirelessInterface = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* kAccessPointInterface = "org.freedesktop.NetworkManager.AccessPoint";
constexpr const char* kActiveInterface = "org.freedesktop.NetworkManager.Connection.Active";

constexpr std::uint32_t kDeviceTypeWifi = 2;
constexpr std::uint32_t kGeneralFailure = 31;  // ERROR_GEN_FAILURE
constexpr std::uint32_t kModeAccessPoint = 3;  // NM80211Mode
constexpr std::uint32_t kModeMesh = 4;

// In these modes the device offers a network itself. Such a device must not be shown as connected
// to one, which interface_state() and active_of() both depend on.
bool hosts_network(std::uint32_t nm_mode) { return nm_mode == kModeAccessPoint || nm_mode == kModeMesh; }

// Cuts silently at the array's size and writes no terminator. The units after the text keep what
// they held, so the array has to be zeroed beforehand.
void fill_wide(WideName& out, std::string_view text) {
    const auto units = to_utf16(text);
    const auto n = std::min(units.size(), out.size());
    std::copy_n(units.begin(), n, out.begin());
}

// A connection's name as the profile list gives it: cut to the 256 units of a profile name.
std::string listed_name(std::string_view id) {
    WideName name{};
    fill_wide(name, id);
    return wide_text(name);
}

// An SSID is raw bytes that may include zeros, so its length is stored beside it and no terminator
// marks the end.
void fill_ssid(Dot11Ssid& out, std::string_view bytes) {
    out.uSSIDLength = static_cast<std::uint32_t>(bytes.size());
    std::copy_n(bytes.begin(), std::min(bytes.size(), out.ucSSID.size()), out.ucSSID.begin());
}

// One Wi-Fi device as the last refresh() saw it. The two property sets belong to that snapshot and
// do not follow later changes in the service.
struct Device {
    std::string path;
    DeviceBinding binding;
    Guid guid;
    bool hosting = false;  // runs a hotspot or a mesh rather than joining a network
    dbus::Properties device;
    dbus::Properties wireless;
};

// A missing state reads as 0, which interface_state() turns into "not ready".
std::uint32_t nm_state_of(const Device& device) { return device.device.u32("State").value_or(0); }

// The device's state among the native interface states.
std::uint32_t native_state(const Device& device) {
    return interface_state(nm_state_of(device), device.wireless.u32("Mode").value_or(0));
}

// One job's session with the service. It caches what it reads, failures included, and takes no
// lock, so it is for one thread at a time. Its bus calls block the caller.
class NmClient final : public WlanClient {
public:
    NmClient(GDBusConnection* connection, std::filesystem::path root)
        : connection_(connection), root_(std::move(root)) {}
    // The client owns the connection: closing ends the session on the bus, and the unref then
    // drops the object. A copy would do both twice, hence the deleted copy operations.
    ~NmClient() override {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    NmClient(const NmClient&) = delete;
    NmClient& operator=(const NmClient&) = delete;

    std::uint32_t enum_interfaces(std::vector<WlanInterfaceInfo>& out) override {
        // Devices are appended only after the whole read succeeded, so a failure leaves the
        // caller's list as it was.
        if (const auto code = refresh()) return code;
        for (const auto& device : devices_) {
            WlanInterfaceInfo info;
            info.InterfaceGuid = device.guid;
            fill_wide(info.strInterfaceDescription, description(device));
            info.isState = native_state(device);
            out.push_back(info);
        }
        return kSuccess;
    }

    std::uint32_t scan(const Guid& interface, bool& scanning) override {
        std::uint32_t code = kSuccess;
        const auto* device = lookup(interface, code);
        if (!device) return code;
        dbus::Error error;
        // A null builder for "a{sv}" makes an empty dictionary: the request carries no options.
        auto reply = dbus::call(connection_, kService, device->path.c_str(), kWirelessInterface, "RequestScan",
                                g_variant_new("(a{sv})", nullptr), nullptr, error);
        // An accepted request and one refused because a scan already runs are the same to the
        // caller: fresh results are on their way.
        const auto refusal = reply ? ScanRefusal::ScanUnderWay : scan_refusal(error.get());
        if (refusal == ScanRefusal::Failed) return wlan_code_of(error.get());
        // A scan under way brings the fresh list that this request asked for; a request it will
        // not run now is served by the access points it knows, with nothing to wait for.
        scanning = refusal == ScanRefusal::ScanUnderWay;
        // The next call that needs a device reads anew and clears the mark. It should come after
        // the scan has finished, since an earlier one would fix the old list in the snapshot.
        if (scanning) stale_ = true;  // the access points are read afresh after a scan
        return kSuccess;
    }

    std::uint32_t available_networks(const Guid& interface, std::vector<WlanAvailableNetwork>& out) override {
        std::uint32_t code = kSuccess;
        const auto* device = lookup(interface, code);
        if (!device) return code;
        // Without the saved connections the networks are listed without their profiles; the
        // profile list reports the failure.
        static const std::vector<SavedConnection> kNone;
        // Null means that the list could not be read. kNone is static so that the choice below is
        // between two lasting vectors and copies neither.
        const auto* saved = saved_connections();
        const auto active = active_of(*device);
        for (const auto& group : ssid_groups(*device))
            append_group(out, group, *device, saved ? *saved : kNone, active);
        return kSuccess;
    }

    std::uint32_t profiles(const Guid& interface, std::vector<WlanProfileInfo>& out) override {
        std::uint32_t code = kSuccess;
        const auto* device = lookup(interface, code);
        if (!device) return code;
        const auto* saved = saved_connections();
        // Unlike available_networks(), this call has nothing to offer without the saved
        // connections, so it passes on the failure code that saved_connections() kept.
        if (!saved) return saved_code_;
        for (const auto& connection : *saved) {
            // A connection tied to another interface or hardware address could not be activated on
            // this device, so it is not offered as its profile.
            if (!applies(connection, device->binding)) continue;
            WlanProfileInfo info;
            fill_wide(info.strProfileName, connection.id);
            out.push_back(info);
        }
        return kSuccess;
    }

    // NetworkManager reports one bit rate per link; it stands for both directions.
    std::uint32_t current_connection(const Guid& interface, ConnectionQuery& out) override {
        std::uint32_t code = kSuccess;
        const auto* device = lookup(interface, code);
        if (!device) return code;
        const auto active = active_of(*device);
        // Also the answer for a device that runs a hotspot or a mesh, as active_of() reports no
        // connection there.
        if (!active) return kInvalidState;
        WlanConnectionAttributes record;
        record.isState = native_state(*device);
        fill_wide(record.strProfileName, active->id);
        auto& association = record.wlanAssociationAttributes;
        // The access point may be absent from the snapshot. The record then goes out with the name
        // and state but without SSID or signal, and the call still succeeds.
        if (const auto ap = objects_->properties(active->access_point, kAccessPointInterface)) {
            fill_ssid(association.dot11Ssid, ap.bytes("Ssid").value_or(""));
            association.wlanSignalQuality = ap.byte("Strength").value_or(0);
        }
        association.ulRxRate = association.ulTxRate = device->wireless.u32("Bitrate").value_or(0);
        out.size = kConnectionAttributesSize;
        out.data = record;
        return kSuccess;
    }

    std::uint32_t connect(const Guid& interface, const WlanConnectionParameters& parameters) override {
        std::uint32_t code = kSuccess;
        const auto* device = lookup(interface, code);
        if (!device) return code;
        const auto* saved = saved_connections();
        if (!saved) return saved_code_;
        std::string profile;
        // The caller's profile name is UTF-16; choose_connection() compares it in UTF-8 with names
        // that went through the same cut.
        append_utf8(profile, parameters.strProfile);
        std::vector<std::string> visible;
        // The SSIDs can be moved out because the groups are a temporary list made for this loop.
        for (auto& group : ssid_groups(*device)) visible.push_back(std::move(group.ssid));
        const auto* chosen = choose_connection(*saved, profile, device->binding, visible);
        if (!chosen) return kNotFound;
        dbus::Error error;
        // The "/" in third place names no particular object, so NetworkManager picks the access
        // point itself.
        auto reply = dbus::call(connection_, kService, kManager, kManagerInterface, "ActivateConnection",
                                g_variant_new("(ooo)", chosen->path.c_str(), device->path.c_str(), "/"),
                                G_VARIANT_TYPE("(o)"), error);
        // A reply means that the activation was accepted and has begun, not that the link is up.
        return reply ? kSuccess : wlan_code_of(error.get());
    }

    // Disconnecting a device that is not active is no failure, as for an idle interface.
    std::uint32_t disconnect(const Guid& interface) override {
        std::uint32_t code = kSuccess;
        const auto* device = lookup(interface, code);
        if (!device) return code;
        dbus::Error error;
        auto reply = dbus::call(connection_, kService, device->path.c_str(), kDeviceInterface, "Disconnect", nullptr,
                                nullptr, error);
        if (reply) return kSuccess;
        // Compares the remote error's name rather than its text, so only this one refusal is
        // forgiven; others go through wlan_code_of().
        if (dbus::remote_error_name(error.get()) == "org.freedesktop.NetworkManager.Device.NotActive") return kSuccess;
        return wlan_code_of(error.get());
    }

private:
    // The connection in use, copied out of the snapshot. The access point is "/" when neither the
    // device nor the active connection names one.
    struct Active {
        std::string id;
        std::string connection;  // the saved connection's path
        std::string access_point;
    };
    // The access points that share one SSID. The list is never empty, since ssid_groups() adds a
    // point as soon as it makes a group, and append_group() takes the first without asking.
    struct Group {
        std::string ssid;
        std::vector<dbus::Properties> points;  // strongest first
    };

    // Reads the service's objects once, and again after a scan. A failed read is not asked again:
    // a service that does not answer costs one time-out per job.
    std::uint32_t refresh() {
        // A failure sticks for the client's whole life, even if an earlier read had succeeded
        // before a scan.
        if (fetch_code_) return fetch_code_;
        if (objects_ && !stale_) return kSuccess;
        stale_ = false;
        // Ends the life of every Device pointer handed out earlier, so none may be kept across a
        // call that can refresh.
        devices_.clear();
        dbus::Error error;
        objects_ = dbus::Objects::fetch(connection_, kService, kRoot, error);
        if (!objects_) return fetch_code_ = wlan_code_of(error.get());
        // The manager's device list gives the service's order.
        for (auto& path : objects_->properties(kManager, kManagerInterface).paths("Devices")) {
            auto device = objects_->properties(path, kDeviceInterface);
            // Wired, virtual and other devices are dropped here, so the rest of the client can
            // take every Device for a wireless one.
            if (device.u32("DeviceType") != kDeviceTypeWifi) continue;
            auto wireless = objects_->properties(path, kWirelessInterface);
            auto interface_name = device.text("Interface").value_or("");
            // The permanent address is the basis of the Guid, because the current address can be
            // randomised and the interface would then change its identity between jobs.
            auto identity = wireless.text("PermHwAddress").value_or("");
            // A connection bound by hardware address matches the permanent one; without it, the
            // address the device has.
            auto hw_address = hw_address_bytes(identity);
            if (hw_address.empty()) hw_address = hw_address_bytes(wireless.text("HwAddress").value_or(""));
            // With no permanent address the Guid follows the interface name, as in
            // "interface:wlan0", and changes when the interface is renamed. The prefix keeps such
            // names apart from addresses.
            if (identity.empty()) identity = "interface:" + interface_name;
            const bool hosting = hosts_network(wireless.u32("Mode").value_or(0));
            // The path and the interface name are moved away here, so the lookups and the fallback
            // identity above must come first.
            devices_.push_back(Device{std::move(path), DeviceBinding{std::move(interface_name), std::move(hw_address)},
                                      device_guid(identity), hosting, device, wireless});
        }
        return kSuccess;
    }

    // The device of the interface, read afresh when needed; none with the failure's code.
    const Device* lookup(const Guid& interface, std::uint32_t& code) {
        // The code is 0 exactly when a device is returned. That device lies in devices_ and is
        // good only until the next refresh that reads again.
        code = refresh();
        if (code) return nullptr;
        const auto* device = find(interface);
        if (!device) code = kNotFound;
        return device;
    }

    const Device* find(const Guid& guid) const {
        for (const auto& device : devices_) {
            if (device.guid.data1 == guid.data1 && device.guid.data2 == guid.data2 && device.guid.data3 == guid.data3 &&
                device.guid.data4 == guid.data4) {
                return &device;
            }
        }
        return nullptr;
    }

    // The vendor and product names from the udev database, else the interface name.
    std::string description(const Device& device) const {
        // The index is wanted because udev files its record under it; the interface name does not
        // lead there.
        auto ifindex = device.device.u32("Ifindex");
        const auto& interface_name = device.binding.interface_name;
        // An interface name is one path element; anything else is not looked up.
        const bool plain_name = !interface_name.empty() && interface_name.find('/') == std::string::npos &&
                                interface_name != "." && interface_name != "..";
        if (!ifindex && plain_name) {
            // The parts are relative on purpose: joining an absolute path with "/" would discard
            // root_ and read the real system's tree.
            std::ifstream in(root_ / "sys/class/net" / interface_name / "ifindex");
            std::uint32_t value = 0;
            if (in >> value) ifindex = value;
        }
        if (ifindex) {
            // udev names a network device's record "n" plus its index, so index 3 is read from
            // "n3".
            std::ifstream in(root_ / "run/udev/data" / ("n" + std::to_string(*ifindex)));
            std::string line, vendor, model;
            while (std::getline(in, line)) {
                // The numbers 26 and 25 are the lengths of the two prefixes, with the equals sign.
                // They must change along with the strings.
                if (line.starts_with("E:ID_VENDOR_FROM_DATABASE="))
                    vendor = line.substr(26);
                else if (line.starts_with("E:ID_MODEL_FROM_DATABASE="))
                    model = line.substr(25);
            }
            if (!vendor.empty() && !model.empty()) return vendor + " " + model;
            // A model is useful alone, but a vendor alone is not: that case falls through to the
            // interface name.
            if (!model.empty()) return model;
        }
        return interface_name;
    }

    // The saved Wi-Fi connections that join a network, in the service's order; read once per
    // client, a failure too. Hotspot and mesh profiles are no network to join: they are left out.
    const std::vector<SavedConnection>* saved_connections() {
        if (saved_) return &*saved_;
        // saved_ and saved_code_ together have three states: neither set means not asked yet,
        // otherwise the list or the failure is final. A scan does not renew the list.
        if (saved_code_) return nullptr;
        dbus::Error error;
        auto listed = dbus::call(connection_, kService, kSettings, kSettingsInterface, "ListConnections", nullptr,
                                 G_VARIANT_TYPE("(ao)"), error);
        if (!listed) {
            saved_code_ = wlan_code_of(error.get());
            return nullptr;
        }
        std::vector<SavedConnection> saved;
        GVariantIter* paths = nullptr;
        // The format "ao" allocates an iterator that this function must free, so no path may leave
        // between here and g_variant_iter_free().
        g_variant_get(listed.get(), "(ao)", &paths);
        const gchar* path = nullptr;
        // "&o" lends the path from the reply without copying, so `listed` has to stay alive
        // throughout the loop.
        while (g_variant_iter_next(paths, "&o", &path)) {
            // A connection that went away in between is simply not listed.
            auto settings = dbus::call(connection_, kService, path, kConnectionInterface, "GetSettings", nullptr,
                                       G_VARIANT_TYPE("(a{sa{sv}})"), error);
            if (!settings) continue;
            dbus::Variant all(g_variant_get_child_value(settings.get(), 0));
            dbus::Variant general(g_variant_lookup_value(all.get(), "connection", G_VARIANT_TYPE_VARDICT));
            dbus::Variant wireless(g_variant_lookup_value(all.get(), "802-11-wireless", G_VARIANT_TYPE_VARDICT));
            const dbus::Properties c(general.get()), w(wireless.get());
            // Wired, VPN and other kinds share the same settings list. The second test needs the
            // wireless section, because a connection without it has no SSID to match.
            if (c.text("type") != "802-11-wireless" || !w || !joins_network(w.text("mode").value_or(""))) continue;
            saved.push_back(SavedConnection{path, c.text("id").value_or(""), w.bytes("ssid").value_or(""),
                                            c.text("interface-name").value_or(""), w.bytes("mac-address").value_or(""),
                                            c.u64("timestamp").value_or(0)});
        }
        g_variant_iter_free(paths);
        // Stored only once complete, so a partly filled list is never taken for the answer.
        saved_ = std::move(saved);
        return &*saved_;
    }

    // The device's active connection: its name, its saved connection and the access point in use
    // (the device's active access point, else the one the connection was activated with). A
    // hotspot or a mesh that the device runs is none.
    std::optional<Active> active_of(const Device& device) const {
        if (device.hosting) return std::nullopt;
        const auto path = device.device.text("ActiveConnection").value_or("/");
        // D-Bus has no null object path; "/" is the customary way to say "none".
        if (path == "/") return std::nullopt;
        const auto active = objects_->properties(path, kActiveInterface);
        // The active connection can be missing from the snapshot even though the device names it.
        // That is treated as not connected.
        if (!active) return std::nullopt;
        auto point = device.wireless.text("ActiveAccessPoint").value_or("/");
        if (point == "/") point = active.text("SpecificObject").value_or("/");
        return Active{active.text("Id").value_or(""), active.text("Connection").value_or(""), point};
    }

    // The device's access points by SSID, in the order of each SSID's first appearance. The one
    // that stands for the device's own hotspot is no network to join.
    std::vector<Group> ssid_groups(const Device& device) const {
        std::vector<Group> groups;
        for (const auto& path : device.wireless.paths("AccessPoints")) {
            const auto point = objects_->properties(path, kAccessPointInterface);
            if (!point || point.u32("Mode") == kModeAccessPoint) continue;
            auto ssid = point.bytes("Ssid").value_or("");
            // Compares raw bytes, so names that differ only in letter case stay apart. Points
            // without an SSID share the group of the empty name.
            auto it = std::ranges::find(groups, ssid, &Group::ssid);
            if (it == groups.end()) it = groups.insert(groups.end(), Group{std::move(ssid), {}});
            it->points.push_back(point);
        }
        for (auto& group : groups) {
            // Puts the strongest first, as append_group() shows that one. The stable sort leaves
            // equally strong points in the service's order, so the choice does not flicker between
            // runs.
            std::ranges::stable_sort(group.points, std::greater<>{},
                                     [](const dbus::Properties& p) { return p.byte("Strength").value_or(0); });
        }
        return groups;
    }

    // One entry per saved connection that names the SSID, else one without a profile.
    void append_group(std::vector<WlanAvailableNetwork>& out, const Group& group, const Device& device,
                      const std::vector<SavedConnection>& saved, const std::optional<Active>& active) const {
        // Signal and security of the whole group come from this one point; weaker points with the
        // same SSID do not show.
        const auto& best = group.points.front();
        WlanAvailableNetwork entry;
        fill_ssid(entry.dot11Ssid, group.ssid);
        entry.bNetworkConnectable = 1;
        entry.wlanSignalQuality = best.byte("Strength").value_or(0);
        // Any one of three signs marks the network as secured: the lowest bit of Flags, or any bit
        // at all in WpaFlags or RsnFlags.
        entry.bSecurityEnabled =
            (best.u32("Flags").value_or(0) & 1) || best.u32("WpaFlags").value_or(0) || best.u32("RsnFlags").value_or(0);
        bool in_use = false;
        // 100 is the state that interface_state() reports as connected. While a connection is
        // still being set up, no network is marked as in use.
        if (active && nm_state_of(device) == 100) {
            const auto point = objects_->properties(active->access_point, kAccessPointInterface);
            // Matches by SSID rather than by access point, so the mark stays on the right group
            // whichever of its points the device uses.
            in_use = point && point.bytes("Ssid") == group.ssid;
        }
        bool any = false, marked = false;
        for (const auto& connection : saved) {
            if (!applies(connection, device.binding) || connection.ssid != group.ssid) continue;
            // Each saved connection gets its own copy of the entry. Two connections for one SSID
            // give two list entries with the same signal, and only the activated one carries the
            // connected flag.
            auto named = entry;
            named.dwFlags = kNetworkHasProfile;
            fill_wide(named.strProfileName, connection.id);
            // Names need not be unique: the connection in use is the one activated.
            if (in_use && connection.path == active->connection) {
                named.dwFlags |= kNetworkConnected;
                marked = true;
            }
            out.push_back(named);
            any = true;
        }
        if (!any) {
            // Reached when no usable saved connection has this SSID, or when their list could not
            // be read. The network in use is still shown as connected.
            if (in_use && !marked) entry.dwFlags |= kNetworkConnected;
            out.push_back(entry);
        }
    }

    // Owned: closed and released by the destructor.
    GDBusConnection* connection_;
    std::filesystem::path root_;
    // The snapshot that devices_ was built from; refresh() replaces both together.
    std::optional<dbus::Objects> objects_;
    // Set by scan(), cleared by the next refresh() before it reads.
    bool stale_ = false;
    // The first failed read's code, returned by each later refresh() without asking the bus.
    std::uint32_t fetch_code_ = kSuccess;
    std::vector<Device> devices_;
    std::optional<std::vector<SavedConnection>> saved_;
    std::uint32_t saved_code_ = kSuccess;
};

}  // namespace

NetworkManagerWlan::NetworkManagerWlan(std::filesystem::path root) : root_(std::move(root)) {}

// A private connection to the system bus: the handle of one job, closed when the client goes.
std::uint32_t NetworkManagerWlan::open(std::unique_ptr<WlanClient>& out) {
    dbus::Error error;
    GDBusConnection* connection = dbus::connect(G_BUS_TYPE_SYSTEM, error);
    if (!connection) {
        const auto code = wlan_code_of(error.get());
        // No bus to reach is the service not running.
        return code == kGeneralFailure ? kServiceNotActive : code;
    }
    // With exit-on-close on, GLib would end the whole process when the bus goes away. Off, a lost
    // bus is only a failed call with an error code.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    // The client owns the connection from here on. On the failures above `out` is left untouched.
    out = std::make_unique<NmClient>(connection, root_);
    return kSuccess;
}

// Looks first at errors that the remote side named, then at GIO's local ones. refresh() and
// saved_connections() store the result and test it for nonzero, so each branch must return a
// failure code, and the general one is the fallback.
std::uint32_t wlan_code_of(const GError* error) {
    if (!error) return kGeneralFailure;
    const auto name = dbus::remote_error_name(error);
    if (!name.empty()) {
        static constexpr std::pair<std::string_view, std::uint32_t> kNames[] = {
            {"org.freedesktop.DBus.Error.ServiceUnknown", kServiceNotActive},
            {"org.freedesktop.DBus.Error.NameHasNoOwner", kServiceNotActive},
            {"org.freedesktop.DBus.Error.NoReply", kServiceNotActive},  // it left the bus mid-call
            {"org.freedesktop.DBus.Error.Disconnected", kServiceNotActive},
            {"org.freedesktop.DBus.Error.AccessDenied", kAccessDenied},
            {"org.freedesktop.DBus.Error.AuthFailed", kAccessDenied},
            {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", kAccessDenied},
            {"org.freedesktop.DBus.Error.Timeout", kTimeout},
            {"org.freedesktop.DBus.Error.TimedOut", kTimeout},
            {"org.freedesktop.DBus.Error.InvalidArgs", kInvalidParameter},
            {"org.freedesktop.DBus.Error.UnknownMethod", kNotFound},
            {"org.freedesktop.DBus.Error.UnknownObject", kNotFound},
            {"org.freedesktop.DBus.Error.UnknownInterface", kNotFound},
            {"org.freedesktop.DBus.Error.UnknownProperty", kNotFound},
            {"org.freedesktop.NetworkManager.UnknownConnection", kNotFound},
            {"org.freedesktop.NetworkManager.UnknownDevice", kNotFound},
            {"org.freedesktop.NetworkManager.Device.NotAllowed", kInvalidState},
        };
        // Full names are tried before the endings below, so an entry in the table can override an
        // ending.
        for (const auto& [known, code] : kNames) {
            if (name == known) return code;
        }
        // Several NetworkManager interfaces have their own error of this name, such as
        // "org.freedesktop.NetworkManager.Settings.PermissionDenied"; the ending covers them all.
        if (name.ends_with(".PermissionDenied")) return kAccessDenied;
        if (name.ends_with(".InvalidArguments")) return kInvalidParameter;
        return kGeneralFailure;
    }
    // Error numbers have a meaning only within their domain, so the domain is checked before the
    // code.
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_NOT_FOUND:
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_CLOSED:
                return kServiceNotActive;
            case G_IO_ERROR_PERMISSION_DENIED:
                return kAccessDenied;
            case G_IO_ERROR_TIMED_OUT:
                return kTimeout;
            // Other local errors count as general; open() turns that code into "service not
            // active", while calls on an open connection return it as it is.
            default:
                break;
        }
    }
    return kGeneralFailure;
}

ScanRefusal scan_refusal(const GError* error) {
    // Any other error is a true failure, which scan() hands to its caller as a code.
    if (dbus::remote_error_name(error) != "org.freedesktop.NetworkManager.Device.NotAllowed")
        return ScanRefusal::Failed;
    // NetworkManager uses one error name for both refusals, so only the message tells them apart.
    // With different wording the result is ListKept, and scan() then reports nothing to wait for.
    const bool under_way =
        error->message && std::string_view(error->message).find("already scanning") != std::string_view::npos;
    return under_way ? ScanRefusal::ScanUnderWay : ScanRefusal::ListKept;
}

std::uint32_t interface_state(std::uint32_t nm_state, std::uint32_t nm_mode) {
    // Must stand first: a running hotspot has state 100 and would otherwise count as connected.
    // Below 30 the device is not usable yet and falls through to 0, hosting or not.
    if (hosts_network(nm_mode) && nm_state >= 30) return 4;  // disconnected
    if (nm_state == 100) return kInterfaceConnected;
    if (nm_state == 110) return 3;                    // disconnecting
    if (nm_state == 30 || nm_state == 120) return 4;  // disconnected
    if (nm_state == 60) return 7;                     // authenticating
    // The range takes in the steps of connecting that have no line of their own: 50 and 70 both
    // give 5, while 60 was caught above as 7. States such as 20 drop to 0.
    if (nm_state > 30 && nm_state < 100) return 5;    // associating
    return 0;                                         // not ready
}

// An empty mode counts as joining, which matters because saved_connections() passes "" when the
// setting is absent.
bool joins_network(std::string_view mode) { return mode != "ap" && mode != "mesh"; }

std::string hw_address_bytes(std::string_view text) {
    // Six pairs of digits and five colons make 17 characters. Anything else gives an empty result,
    // which callers read as "address not known".
    if (text.size() != 17) return {};
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); at += 3) {
        // Steps through offsets 0, 3, ... 15. The pair at 15 is the last, and the bound keeps the
        // test from reading a colon past the end.
        if (at + 2 < text.size() && text[at + 2] != ':') return {};
        const char* first = text.data() + at;
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(first, first + 2, value, 16);
        // Both digits must be used up: "1g" parses as 1 but stops after one character and is
        // refused.
        if (ec != std::errc{} || end != first + 2) return {};
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// An empty restriction fits any device, and both must hold when both are set. A connection bound
// to an address never fits a device whose address is unknown.
bool applies(const SavedConnection& connection, const DeviceBinding& device) {
    if (!connection.interface_name.empty() && connection.interface_name != device.interface_name) return false;
    return connection.mac_address.empty() || connection.mac_address == device.hw_address;
}

const SavedConnection* choose_connection(const std::vector<SavedConnection>& saved, std::string_view profile,
                                         const DeviceBinding& device, const std::vector<std::string>& visible_ssids) {
    const SavedConnection* chosen = nullptr;
    bool chosen_visible = false;
    for (const auto& connection : saved) {
        // Compares the name as listed, since the caller can only send back the cut form; a longer
        // stored name would never match it.
        if (!applies(connection, device) || listed_name(connection.id) != profile) continue;
        const bool visible = std::ranges::find(visible_ssids, connection.ssid) != visible_ssids.end();
        // Seen beats unseen; then the later use; then the first in the service's order.
        const bool better = !chosen || (visible != chosen_visible ? visible : connection.timestamp > chosen->timestamp);
        // A visible connection last used at 100 beats an unseen one used at 900. Between two
        // visible ones the larger timestamp wins, and on a tie the earlier entry stays because the
        // comparison is strict.
        if (better) {
            chosen = &connection;
            chosen_visible = visible;
        }
    }
    // Null when nothing fits; otherwise a pointer into `saved`, which must outlive its use.
    return chosen;
}

// Derives the Guid from a SHA-256 digest, so the same identity gives the same value in each job
// and nothing has to be stored. A change to the seed's prefix would give all interfaces new ids.
Guid device_guid(std::string_view identity) {
    const std::string seed = "orvel-wlan:" + std::string(identity);
    std::array<guint8, 32> digest{};
    // Goes in as the room available and comes back as the bytes written; a SHA-256 digest needs
    // all 32.
    gsize length = digest.size();
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(seed.data()), static_cast<gssize>(seed.size()));
    g_checksum_get_digest(checksum, digest.data(), &length);
    g_checksum_free(checksum);
    Guid guid;
    // Builds the number from the highest byte down, so the value does not depend on the machine's
    // byte order. The casts come before the shifts because a byte shifted by 24 as an int could
    // overflow.
    guid.data1 = (std::uint32_t{digest[0]} << 24) | (std::uint32_t{digest[1]} << 16) | (std::uint32_t{digest[2]} << 8) |
                 digest[3];
    guid.data2 = static_cast<std::uint16_t>((digest[4] << 8) | digest[5]);
    guid.data3 = static_cast<std::uint16_t>((digest[6] << 8) | digest[7]);
    // Bytes 8 to 15 complete the 16 that a Guid holds; the second half of the digest is not used.
    std::copy_n(digest.begin() + 8, 8, guid.data4.begin());
    return guid;
}

}  // namespace orvel::wifi
