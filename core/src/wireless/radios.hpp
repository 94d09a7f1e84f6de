// The seam of the radios: the list of the computer's radios in the system's order, each with its
// kind, state and name, a switch per radio, and the access request started on the event loop.
// Values keep the runtime's numbers, which the radio rules read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tasks/main_thread_request.hpp"
#include "wireless/runtime.hpp"

namespace orvel::wireless {

enum class RadioKind : std::int32_t { Other = 0, WiFi = 1, MobileBroadband = 2, Bluetooth = 3, FM = 4 };

// RadioState values; a backend may hand over any other number, which reads as unknown.
inline constexpr std::int32_t kRadioUnknown = 0;
inline constexpr std::int32_t kRadioOn = 1;
inline constexpr std::int32_t kRadioOff = 2;
inline constexpr std::int32_t kRadioDisabled = 3;

enum class RadioAccessStatus : std::int32_t { Unspecified = 0, Allowed = 1, DeniedByUser = 2, DeniedBySystem = 3 };

class Radio {
public:
    virtual ~Radio() = default;
    virtual Result<RadioKind> kind() = 0;
    virtual Result<std::int32_t> state() = 0;
    virtual Result<std::string> name() = 0;  // bytes as the system gives them
    // Asks for kRadioOn or kRadioOff and waits for the answer.
    virtual Result<RadioAccessStatus> set_state(std::int32_t state) = 0;
};

class RadioList {
public:
    virtual ~RadioList() = default;
    virtual Result<std::uint32_t> size() = 0;
    virtual Result<std::unique_ptr<Radio>> get_at(std::uint32_t index) = 0;  // null counts as failed
};

class Radios {
public:
    virtual ~Radios() = default;
    virtual Result<std::unique_ptr<RadioList>> get_radios() = 0;
    // Called on the event-loop thread; returns as soon as the request is under way.
    virtual tasks::Started<RadioAccessStatus> request_access() = 0;
};

}  // namespace orvel::wireless
