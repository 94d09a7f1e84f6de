#include "sampler/linux/smbios.hpp"

#include <vector>

#include "util/linux/sysfs.hpp"

namespace orvel {

namespace {

// Rows held in memory: each row a fixed set of properties.
struct Property {
    std::string_view name;
    wmi::Value value;
};

class MemoryRow final : public wmi::Row {
public:
    std::vector<Property> props;
    bool get(std::string_view property, wmi::Value* out) const override {
        for (const Property& p : props) {
            if (p.name == property) {
                *out = p.value;
                return true;
            }
        }
        return false;
    }
};

class MemoryRows final : public wmi::Rows {
public:
    std::vector<MemoryRow> rows;
    std::size_t next_index = 0;
    wmi::Next next(const wmi::Row** row) override {
        if (next_index >= rows.size()) return wmi::Next::End;
        *row = &rows[next_index++];
        return wmi::Next::Row;
    }
};

wmi::Value unsigned_or_null(const std::optional<std::uint64_t>& v) {
    wmi::Value out;
    if (v) {
        out.kind = wmi::Value::Kind::Unsigned;
        out.u = *v;
    }
    return out;
}

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

MemoryRow module_row(const Module& m) {
    MemoryRow row;
    row.props = {{"Capacity", unsigned_or_null(m.Capacity)},
                 {"ConfiguredClockSpeed", unsigned_or_null(m.ConfiguredClockSpeed)},
                 {"SMBIOSMemoryType", unsigned_or_null(m.SMBIOSMemoryType)}};
    return row;
}

// The modules of the raw type-17 entries below `root`; nullopt when an entry cannot be read
// (they are root's alone).
std::optional<std::vector<Module>> raw_modules(const std::string& root) {
    std::string dir;
    sysfs::join(dir, root, "/sys/firmware/dmi/entries");
    std::vector<Module> modules;
    std::string buf;
    for (const auto& [n, name] : sysfs::numbered_entries(dir, "17-")) {
        auto fd = sysfs::open_read(dir + "/" + name + "/raw");
        if (!fd) return std::nullopt;
        std::string_view raw = sysfs::pread_all(fd.get(), buf);
        if (auto m = parse_memory_device({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()}))
            modules.push_back(*m);
    }
    return modules;
}

// ROOT\CIMV2, as far as the module query goes: the raw entries where they are readable and hold
// modules, else udev's reading of the same table.
class SmbiosConnection final : public wmi::Connection {
public:
    SmbiosConnection(std::string root, DmiProperties properties)
        : root_(std::move(root)), properties_(std::move(properties)) {}

    wmi::Rows* exec_query(std::string_view wql) override {
        if (wql != wmi::kModuleQuery) return nullptr;
        auto modules = raw_modules(root_);
        // Also where the kernel shows no entries at all (they need the dmi-sysfs module).
        if ((!modules || modules->empty()) && properties_) {
            auto from_udev = parse_memory_properties(properties_());
            if (!from_udev.empty()) modules = std::move(from_udev);
        }
        if (!modules) return nullptr;  // entries that cannot be read, and nothing from udev
        rows_.rows.clear();
        rows_.next_index = 0;
        for (const Module& m : *modules) rows_.rows.push_back(module_row(m));
        return &rows_;
    }

private:
    std::string root_;
    DmiProperties properties_;
    MemoryRows rows_;
};

}  // namespace

std::optional<Module> parse_memory_device(std::span<const std::uint8_t> b) {
    if (b.size() < 0x15 || b[0] != 17 || b[1] < 0x15 || b[1] > b.size()) return std::nullopt;
    const std::size_t len = b[1];
    const std::uint16_t size = le16(b, 0x0C);
    if (size == 0) return std::nullopt;  // an empty slot is not a module
    Module m;
    if (size == 0x7FFF && len >= 0x20) {
        m.Capacity = static_cast<std::uint64_t>(le32(b, 0x1C) & 0x7FFFFFFF) << 20;
    } else if (size != 0xFFFF) {
        const std::uint64_t v = size & 0x7FFF;
        m.Capacity = (size & 0x8000) ? v << 10 : v << 20;
    }
    m.SMBIOSMemoryType = b[0x12];
    if (len >= 0x22) {
        std::uint32_t speed = le16(b, 0x20);
        if (speed == 0xFFFF && len >= 0x5C) speed = le32(b, 0x58);
        m.ConfiguredClockSpeed = speed;
    }
    return m;
}

std::unique_ptr<wmi::Connection> connect_smbios(const std::string& root, DmiProperties properties) {
    return std::make_unique<SmbiosConnection>(root, std::move(properties));
}

}  // namespace orvel
