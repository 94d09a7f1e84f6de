// Network interfaces from /sys/class/net: the list with byte counters, and the interface table
// (alias -> LUID = ifindex; type, hardware bit and operational status of each).
#pragma once

#include <string>
#include <vector>

#include "sampler/system_info.hpp"
#include "util/linux/sysfs.hpp"
#include "util/text.hpp"

namespace orvel {

// Operational status value for an operstate text.
std::uint32_t oper_status_from_text(std::string_view operstate);

class SysfsNetwork final : public NetworkList {
public:
    explicit SysfsNetwork(std::string root);

    void refresh() override;
    std::size_t size() const override { return ifaces_.size(); }
    NetworkEntry at(std::size_t i) const override;

    struct Iface {
        std::string name;
        std::string rx_path;  // kept, so that checking the interface allocates nothing
        sysfs::Fd rx, tx, operstate;
        std::uint64_t ifindex = 0;
        bool wireless = false;
        bool hardware = false;
        bool seen = false;
        std::uint64_t received = 0, sent = 0;
    };
    const Iface* by_name(std::string_view name) const;
    const Iface* by_index(std::uint64_t ifindex) const;

private:
    Iface open_iface(std::string_view name) const;
    // False when the name now stands for another interface than the one opened under it (removed
    // and created again, as by a driver reload): its files are then no longer the ones we hold.
    static bool still_current(const Iface& f);

    std::string root_;
    std::string base_;  // root + /sys/class/net
    sysfs::Fd dir_;
    std::vector<Iface> ifaces_;
};

class SysfsInterfaceTable final : public iphlp::Api {
public:
    explicit SysfsInterfaceTable(const SysfsNetwork& net) : net_(net) {}
    std::uint32_t convert_interface_alias_to_luid(std::string_view alias, std::uint64_t* luid) override;
    std::uint32_t get_if_entry2(iphlp::IfRow2* row) override;

private:
    const SysfsNetwork& net_;
};

}  // namespace orvel
