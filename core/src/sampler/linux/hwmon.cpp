/*
 * Finds the processor's temperature input once and then re-reads it through the same open file.
 * hwmon_temperatures walks the hwmon chips below the root, stops at the first processor chip and
 * hands the first matching input it can open to the object it returns. A null pointer means no
 * processor chip was found; an object holding an invalid descriptor means the chip gave no usable
 * input, and its processor() returns nullopt.
 */
#include "sampler/linux/hwmon.hpp"

#include "util/linux/sysfs.hpp"
#include "util/text.hpp"

namespace orvel {

namespace {

// One input file, kept open and re-read each time.
class HwmonTemperatures final : public Temperatures {
public:
    explicit HwmonTemperatures(sysfs::Fd input) : input_(std::move(input)) {}

    std::optional<float> processor() override {
        if (!input_) return std::nullopt;
        char buf[32];
        auto milli = text::parse_i64(sysfs::pread_into(input_.get(), buf, sizeof buf));
        if (!milli) return std::nullopt;
        // hwmon inputs count thousandths of a degree Celsius: 45500 gives 45.5.
        return static_cast<float>(static_cast<double>(*milli) / 1000.0);
    }

private:
    sysfs::Fd input_;  // invalid when the chip shows no processor reading
};

bool is_cpu_chip(std::string_view chip) { return chip == "coretemp" || chip == "k10temp" || chip == "zenpower"; }

}  // namespace

bool is_processor_sensor(std::string_view chip, std::string_view label) {
    if (chip == "coretemp") return label == "Package id 0";
    if (chip == "k10temp" || chip == "zenpower") return label == "Tctl" || label == "Tdie";
    return false;
}

std::unique_ptr<Temperatures> hwmon_temperatures(const std::string& root) {
    std::string base;
    sysfs::join(base, root, "/sys/class/hwmon");
    char buf[128];
    for (const auto& [n, name] : sysfs::numbered_entries(base, "hwmon")) {
        const std::string dir = base + "/" + name;
        std::string chip(text::trim(sysfs::read_small(dir + "/name", buf, sizeof buf)));
        if (!is_cpu_chip(chip)) continue;
        for (const auto& [k, input] : sysfs::numbered_entries(dir, "temp", "_input")) {
            auto label = text::trim(sysfs::read_small(dir + "/temp" + std::to_string(k) + "_label", buf, sizeof buf));
            if (!is_processor_sensor(chip, label)) continue;
            // An input that cannot be opened leaves the loop running, so a chip with both Tctl and
            // Tdie can fall back on the other.
            if (auto fd = sysfs::open_read(dir + "/" + input)) return std::make_unique<HwmonTemperatures>(std::move(fd));
        }
        return std::make_unique<HwmonTemperatures>(sysfs::Fd{});
    }
    return nullptr;
}

}  // namespace orvel
