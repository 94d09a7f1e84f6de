#include "sampler/linux/smbios.hpp"

#include "sampler/linux/wmi_rows.hpp"
#include "util/linux/sysfs.hpp"

namespace orvel {

namespace {

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// ROOT\CIMV2, as far as the module query goes.
class SmbiosConnection final : public wmi::Connection {
public:
    explicit SmbiosConnection(std::string root) : root_(std::move(root)) {}

    wmi::Rows* exec_query(std::string_view wql) override {
        if (wql != wmi::kModuleQuery) return nullptr;
        std::string dir;
        sysfs::join(dir, root_, "/sys/firmware/dmi/entries");
        auto entries = sysfs::numbered_entries(dir, "17-");
        rows_.rows.clear();
        rows_.next_index = 0;
        std::string buf;
        for (const auto& [n, name] : entries) {
            auto fd = sysfs::open_read(dir + "/" + name + "/raw");
            if (!fd) return nullptr;  // an entry that cannot be read fails the query
            std::string_view raw = sysfs::pread_all(fd.get(), buf);
            auto m = parse_memory_device({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});
            if (!m) continue;
            MemoryRow row;
            row.props = {{"Capacity", unsigned_or_null(m->Capacity)},
                         {"ConfiguredClockSpeed", unsigned_or_null(m->ConfiguredClockSpeed)},
                         {"SMBIOSMemoryType", unsigned_or_null(m->SMBIOSMemoryType)}};
            rows_.rows.push_back(std::move(row));
        }
        return &rows_;
    }

private:
    std::string root_;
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

std::unique_ptr<wmi::Connection> connect_smbios(const std::string& root) {
    return std::make_unique<SmbiosConnection>(root);
}

}  // namespace orvel
