#include "sampler/linux/hwmon.hpp"

#include <vector>

#include "sampler/linux/wmi_rows.hpp"
#include "util/linux/sysfs.hpp"
#include "util/text.hpp"

namespace orvel {

namespace {

// ROOT\LibreHardwareMonitor, as far as the temperature query goes: the chosen chip's inputs.
class HwmonConnection final : public wmi::Connection {
public:
    struct Input {
        std::string name;
        sysfs::Fd fd;
    };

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
            props[0].value.text = inputs_[i].name;
            auto milli = text::parse_i64(sysfs::pread_into(inputs_[i].fd.get(), buf, sizeof buf));
            props[1].value = {};
            if (milli) {
                props[1].value.kind = wmi::Value::Kind::Real;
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

}  // namespace

std::unique_ptr<wmi::Connection> connect_hwmon(const std::string& root) {
    std::string base;
    sysfs::join(base, root, "/sys/class/hwmon");
    char buf[128];
    for (const auto& [n, name] : sysfs::numbered_entries(base, "hwmon")) {
        const std::string dir = base + "/" + name;
        std::string chip(text::trim(sysfs::read_small(dir + "/name", buf, sizeof buf)));
        if (!is_cpu_chip(chip)) continue;
        std::vector<HwmonConnection::Input> inputs;
        for (const auto& [k, input] : sysfs::numbered_entries(dir, "temp", "_input")) {
            auto fd = sysfs::open_read(dir + "/" + input);
            if (!fd) continue;
            std::string label(text::trim(sysfs::read_small(dir + "/temp" + std::to_string(k) + "_label", buf, sizeof buf)));
            inputs.push_back({sensor_name(chip, label, k), std::move(fd)});
        }
        return std::make_unique<HwmonConnection>(std::move(inputs));
    }
    return nullptr;
}

std::string sensor_name(std::string_view chip, std::string_view label, unsigned index) {
    if (chip == "coretemp" && label == "Package id 0") return "CPU Package";
    if (chip == "k10temp" || chip == "zenpower") {
        if (label == "Tctl") return "CPU (Tctl/Tdie)";
        if (label == "Tdie") return "CPU Core (Tctl/Tdie)";
    }
    if (!label.empty()) return std::string(label);
    return "temp" + std::to_string(index);
}

}  // namespace orvel
