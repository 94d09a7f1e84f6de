// The two management namespaces the hardware probe asks for, served from Linux sources: memory
// modules from the SMBIOS memory-device entries, temperatures from the processor's hwmon chip.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sampler/wmi.hpp"

namespace orvel {

class LinuxWmi final : public wmi::Client {
public:
    explicit LinuxWmi(std::string root) : root_(std::move(root)) {}
    std::unique_ptr<wmi::Connection> connect(std::string_view ns) override;

private:
    std::string root_;
};

}  // namespace orvel
