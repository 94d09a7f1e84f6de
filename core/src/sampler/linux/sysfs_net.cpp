/*
 * Lists the network interfaces of /sys/class/net with their byte counters, and answers
 * interface-table queries from the same list. SysfsNetwork::refresh brings the list in line with
 * the directory and then reads the counters. SysfsInterfaceTable only looks entries up, so it
 * finds nothing before the first refresh, and its byte counts are as old as the last one.
 */
#include "sampler/linux/sysfs_net.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace orvel {

// The results are the ifOperStatus numbers of the interfaces MIB. An empty text, as from a failed
// read, ends up as 4.
std::uint32_t oper_status_from_text(std::string_view s) {
    s = text::trim(s);
    if (s == "up") return iphlp::kIfOperStatusUp;
    if (s == "down") return iphlp::kIfOperStatusDown;
    if (s == "testing") return 3;
    if (s == "dormant") return 5;
    if (s == "notpresent") return 6;
    if (s == "lowerlayerdown") return 7;
    return 4;  // unknown
}

SysfsNetwork::SysfsNetwork(std::string root) : root_(std::move(root)) {
    sysfs::join(base_, root_, "/sys/class/net");
    dir_ = sysfs::open_dir(base_);
    ifaces_.reserve(16);
}

SysfsNetwork::Iface SysfsNetwork::open_iface(std::string_view name) const {
    Iface f;
    f.name.assign(name);
    const std::string dir = base_ + "/" + f.name;
    f.rx_path = dir + "/statistics/rx_bytes";
    f.rx = sysfs::open_read(f.rx_path);
    f.tx = sysfs::open_read(dir + "/statistics/tx_bytes");
    f.operstate = sysfs::open_read(dir + "/operstate");
    char buf[64];
    f.ifindex = text::parse_u64(sysfs::read_small(dir + "/ifindex", buf, sizeof buf)).value_or(0);
    f.wireless = sysfs::exists(dir + "/phy80211") || sysfs::exists(dir + "/wireless");
    // Virtual interfaces live under /sys/devices/virtual; hardware ones under their bus.
    char link[512];
    ssize_t n = ::readlink(dir.c_str(), link, sizeof link);
    // The link text shows where the device lives: "../../devices/virtual/net/lo" is virtual, while
    // a target under devices/pci0000:00 is hardware. readlink adds no terminator, so the view
    // takes its length from n. Without a link, the presence of a device entry decides.
    if (n > 0) f.hardware = std::string_view(link, static_cast<std::size_t>(n)).find("devices/virtual/") == std::string_view::npos;
    else f.hardware = sysfs::exists(dir + "/device");
    return f;
}

// An interface removed and created again under the same name gets new files, and the held
// descriptors would still belong to the old one. Comparing inode and device of the rx_bytes file
// detects this.
bool SysfsNetwork::still_current(const Iface& f) {
    struct stat now, held;
    if (::stat(f.rx_path.c_str(), &now) != 0) return true;  // nothing there to open instead
    // The held file keeps its inode, so a new file at the path cannot have the same one.
    if (!f.rx || ::fstat(f.rx.get(), &held) != 0) return false;
    return now.st_ino == held.st_ino && now.st_dev == held.st_dev;
}

void SysfsNetwork::refresh() {
    for (Iface& f : ifaces_) f.seen = false;
    sysfs::for_each_entry(dir_.get(), [this](std::string_view name) {
        for (Iface& f : ifaces_) {
            if (f.name == name) {
                if (!still_current(f)) f = open_iface(name);
                // Set after the possible reopening, which overwrites the whole entry, this mark
                // included; an unmarked entry is erased below.
                f.seen = true;
                return true;
            }
        }
        ifaces_.push_back(open_iface(name));
        ifaces_.back().seen = true;
        return true;
    });
    // Adding and erasing can move entries, so a pointer from by_name or by_index holds only until
    // the next refresh.
    std::erase_if(ifaces_, [](const Iface& f) { return !f.seen; });
    char buf[32];
    for (Iface& f : ifaces_) {
        // A counter that cannot be read shows as 0, not as its previous value.
        f.received = text::parse_u64(sysfs::pread_into(f.rx.get(), buf, sizeof buf)).value_or(0);
        f.sent = text::parse_u64(sysfs::pread_into(f.tx.get(), buf, sizeof buf)).value_or(0);
    }
}

NetworkEntry SysfsNetwork::at(std::size_t i) const {
    const Iface& f = ifaces_[i];
    return {f.name, f.received, f.sent};
}

const SysfsNetwork::Iface* SysfsNetwork::by_name(std::string_view name) const {
    for (const Iface& f : ifaces_)
        if (f.name == name) return &f;
    return nullptr;
}

const SysfsNetwork::Iface* SysfsNetwork::by_index(std::uint64_t ifindex) const {
    for (const Iface& f : ifaces_)
        if (f.ifindex == ifindex) return &f;
    return nullptr;
}

std::uint32_t SysfsInterfaceTable::convert_interface_alias_to_luid(std::string_view alias, std::uint64_t* luid) {
    const auto* f = net_.by_name(alias);
    // open_iface stores 0 for an index it could not read. Several interfaces could share that
    // value, and get_if_entry2 could not tell them apart.
    if (!f || f->ifindex == 0) return iphlp::kErrorNotFound;
    *luid = f->ifindex;
    return iphlp::kNoError;
}

std::uint32_t SysfsInterfaceTable::get_if_entry2(iphlp::IfRow2* row) {
    // The LUID here is simply the ifindex handed out by convert_interface_alias_to_luid: an
    // interface with index 3 has LUID 3.
    const auto* f = net_.by_index(row->InterfaceLuid);
    if (!f) return iphlp::kErrorNotFound;
    constexpr std::uint32_t kIfTypeEthernet = 6;
    row->Type = f->wireless ? iphlp::kIfTypeIeee80211 : kIfTypeEthernet;
    row->HardwareInterface = f->hardware;
    char buf[32];
    // Read afresh at each call, unlike the octet counts below, which date from the last refresh.
    row->OperStatus = oper_status_from_text(sysfs::pread_into(f->operstate.get(), buf, sizeof buf));
    row->InOctets = f->received;
    row->OutOctets = f->sent;
    return iphlp::kNoError;
}

}  // namespace orvel
