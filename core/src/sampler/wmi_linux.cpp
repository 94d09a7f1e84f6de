/*
 * Answers two fixed management queries from files below a root directory. LinuxWmi::connect picks
 * the connection by namespace: SmbiosConnection reads the memory-device entries afresh at each
 * query, while HwmonConnection is given temperature inputs that were opened at connect time and
 * rereads them. Each connection owns its rows and returns a pointer to them, so a new query
 * overwrites what the last one gave. Query text is compared whole with the constants in wmi.hpp,
 * and any other text gives nullptr.
 */
#include "sampler/wmi_linux.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace orvel {

namespace {

// The span does no bounds check, so callers must know that at + 1 is inside it. Bytes 00 40 give
// 0x4000.
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
// The top byte is widened to unsigned before its shift, because 0x80 or more shifted by 24 does
// not fit a signed int.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Entries named "<prefix><n>" of a directory, in numeric order.
std::vector<std::pair<unsigned, std::string>> numbered_entries(const std::string& dir, std::string_view prefix,
                                                              std::string_view suffix = {}) {
    std::vector<std::pair<unsigned, std::string>> out;
    auto fd = sysfs::open_dir(dir);
    sysfs::for_each_entry(fd.get(), [&](std::string_view name) {
        // The length test stops a prefix and suffix from matching overlapping characters, which
        // would make the subtraction below wrap around.
        if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() < prefix.size() + suffix.size())
            return true;
        auto digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        unsigned n = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // The number must fill the whole middle part: "temp1_input" gives 1, while a name with
        // other characters there, no digits or a number too big for unsigned is skipped.
        if (!digits.empty() && ec == std::errc() && p == digits.data() + digits.size()) out.emplace_back(n, std::string(name));
        return true;
    });
    // Pairs compare by number first, so hwmon2 comes before hwmon10, which sorting by name would
    // reverse.
    std::sort(out.begin(), out.end());
    return out;
}

// Rows held in memory: each row a fixed set of properties.
struct Property {
    std::string_view name;
    wmi::Value value;
};

class MemoryRow final : public wmi::Row {
public:
    std::vector<Property> props;
    // False means the row has no such property. One that is present but unknown returns true with
    // a value of kind Null.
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
    // The pointer handed out refers into the vector, so it holds only until the rows are changed.
    // At the end, *row is left untouched.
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

// ROOT\CIMV2, as far as the module query goes.
class SmbiosConnection final : public wmi::Connection {
public:
    explicit SmbiosConnection(std::string root) : root_(std::move(root)) {}

    wmi::Rows* exec_query(std::string_view wql) override {
        if (wql != wmi::kModuleQuery) return nullptr;
        std::string dir;
        sysfs::join(dir, root_, "/sys/firmware/dmi/entries");
        auto entries = numbered_entries(dir, "17-");
        rows_.rows.clear();
        // The rows object is reused between queries, so the cursor must go back to the start along
        // with the clearing.
        rows_.next_index = 0;
        std::string buf;
        for (const auto& [n, name] : entries) {
            auto fd = sysfs::open_read(dir + "/" + name + "/raw");
            if (!fd) return nullptr;  // an entry that cannot be read fails the query
            std::string_view raw = sysfs::pread_all(fd.get(), buf);
            auto m = parse_memory_device({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});
            // An empty slot or a malformed structure only drops its own row, unlike an unreadable
            // entry above.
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

// ROOT\LibreHardwareMonitor, as far as the temperature query goes: the chosen chip's inputs.
class HwmonConnection final : public wmi::Connection {
public:
    struct Input {
        std::string name;
        sysfs::Fd fd;
    };

    // Row i belongs to input i for the connection's whole life. exec_query addresses the
    // properties by position, so Name must stay at 0 and Value at 1.
    explicit HwmonConnection(std::vector<Input> inputs) : inputs_(std::move(inputs)) {
        rows_.rows.resize(inputs_.size());
        for (std::size_t i = 0; i < inputs_.size(); ++i)
            rows_.rows[i].props = {{"Name", {}}, {"Value", {}}};
    }

    wmi::Rows* exec_query(std::string_view wql) override {
        if (wql != wmi::kSensorQuery) return nullptr;
        rows_.next_index = 0;
        char buf[32];
        for (std::size_t i = 0; i < inputs_.size(); ++i) {
            auto& props = rows_.rows[i].props;
            props[0].value.kind = wmi::Value::Kind::Text;
            // This views the string in inputs_, which is not changed after construction, so no
            // copy is needed.
            props[0].value.text = inputs_[i].name;
            auto milli = sysfs::parse_i64(sysfs::pread_into(inputs_[i].fd.get(), buf, sizeof buf));
            // Reset before the result is looked at, so a failed read shows as Null and not as the
            // previous query's temperature.
            props[1].value = {};
            if (milli) {
                props[1].value.kind = wmi::Value::Kind::Real;
                // The kernel reports thousandths of a degree Celsius: 45500 becomes 45.5.
                props[1].value.real = static_cast<double>(*milli) / 1000.0;
            }
        }
        return &rows_;
    }

private:
    std::vector<Input> inputs_;
    MemoryRows rows_;
};

bool is_cpu_chip(std::string_view chip) { return chip == "coretemp" || chip == "k10temp" || chip == "zenpower"; }

// Takes the first processor chip in numeric order and looks at no later one. If none of its inputs
// opens, the connection still exists and its query yields no rows; nullptr means that no chip
// matched.
std::unique_ptr<wmi::Connection> connect_hwmon(const std::string& root) {
    std::string base;
    sysfs::join(base, root, "/sys/class/hwmon");
    char buf[128];
    for (const auto& [n, name] : numbered_entries(base, "hwmon")) {
        const std::string dir = base + "/" + name;
        // Copied into a string because the label reads below reuse buf.
        std::string chip(sysfs::trim(sysfs::read_small(dir + "/name", buf, sizeof buf)));
        if (!is_cpu_chip(chip)) continue;
        std::vector<HwmonConnection::Input> inputs;
        for (const auto& [k, input] : numbered_entries(dir, "temp", "_input")) {
            auto fd = sysfs::open_read(dir + "/" + input);
            if (!fd) continue;
            std::string label(sysfs::trim(sysfs::read_small(dir + "/temp" + std::to_string(k) + "_label", buf, sizeof buf)));
            inputs.push_back({sensor_name(chip, label, k), std::move(fd)});
        }
        return std::make_unique<HwmonConnection>(std::move(inputs));
    }
    return nullptr;
}

}  // namespace

std::optional<Module> parse_memory_device(std::span<const std::uint8_t> b) {
    // The size test comes first so that b[0] and b[1] exist. b[1] is the length of the formatted
    // part; strings may follow it, so later fields are tested against this length and not the
    // span's. 0x15 bytes cover the size word at 0x0C and the type byte at 0x12.
    if (b.size() < 0x15 || b[0] != 17 || b[1] < 0x15 || b[1] > b.size()) return std::nullopt;
    const std::size_t len = b[1];
    const std::uint16_t size = le16(b, 0x0C);
    if (size == 0) return std::nullopt;  // an empty slot is not a module
    Module m;
    if (size == 0x7FFF && len >= 0x20) {
        // Size 0x7FFF refers to the 32-bit field at 0x1C, which counts MiB in its low 31 bits:
        // 32768 there gives 32 GiB.
        m.Capacity = static_cast<std::uint64_t>(le32(b, 0x1C) & 0x7FFFFFFF) << 20;
    } else if (size != 0xFFFF) {
        // Bit 15 selects the unit, KiB when set and MiB when clear: 0x4000 is 16 GiB, 0x8200 is
        // 512 KiB. Size 0xFFFF means unknown and leaves Capacity as it was.
        const std::uint64_t v = size & 0x7FFF;
        m.Capacity = (size & 0x8000) ? v << 10 : v << 20;
    }
    m.SMBIOSMemoryType = b[0x12];
    if (len >= 0x22) {
        std::uint32_t speed = le16(b, 0x20);
        // 0xFFFF refers to the 32-bit speed at 0x58, read only if the structure reaches 0x5C.
        if (speed == 0xFFFF && len >= 0x5C) speed = le32(b, 0x58);
        m.ConfiguredClockSpeed = speed;
    }
    return m;
}

// Special names come first, then the driver's own label, then the index: an unlabelled third input
// becomes "temp3".
std::string sensor_name(std::string_view chip, std::string_view label, unsigned index) {
    if (chip == "coretemp" && label == "Package id 0") return "CPU Package";
    if (chip == "k10temp" || chip == "zenpower") {
        if (label == "Tctl") return "CPU (Tctl/Tdie)";
        if (label == "Tdie") return "CPU Core (Tctl/Tdie)";
    }
    if (!label.empty()) return std::string(label);
    return "temp" + std::to_string(index);
}

std::unique_ptr<wmi::Connection> LinuxWmi::connect(std::string_view ns) {
    // This succeeds even if the entries are unreadable, which shows only at the query; the hwmon
    // branch looks for its chip right here.
    if (ns == wmi::kCimv2) return std::make_unique<SmbiosConnection>(root_);
    if (ns == wmi::kLibreHardwareMonitor) return connect_hwmon(root_);
    return nullptr;
}

}  // namespace orvel
