// The management namespace the hardware probe asks for its memory modules, served from the
// SMBIOS memory-device entries (or udev's reading of them).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sampler/linux/smbios.hpp"
#include "sampler/wmi.hpp"

namespace orvel {

class LinuxWmi final : public wmi::Client {
public:
    explicit LinuxWmi(std::string root, DmiProperties dmi_properties = read_dmi_properties)
        : root_(std::move(root)), dmi_properties_(std::move(dmi_properties)) {}
    std::unique_ptr<wmi::Connection> connect(std::string_view ns) override;

private:
    std::string root_;
    DmiProperties dmi_properties_;
};

}  // namespace orvel
