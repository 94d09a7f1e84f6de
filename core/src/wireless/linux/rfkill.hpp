// Radios from the kernel's rfkill switches: the list from /sys/class/rfkill, a change written to
// /dev/rfkill, both under a root path so that tests run on a fixture tree with a plain file as the
// device.
#pragma once

#include <filesystem>

#include "wireless/radios.hpp"

namespace orvel::wireless {

class RfkillRadios final : public Radios {
public:
    explicit RfkillRadios(std::filesystem::path root = "/");

    // The switches in the order of their index.
    Result<std::unique_ptr<RadioList>> get_radios() override;
    // Allowed exactly when Orvel may write the rfkill device; completed at once.
    tasks::Started<RadioAccessStatus> request_access() override;

private:
    std::filesystem::path root_;
};

}  // namespace orvel::wireless
