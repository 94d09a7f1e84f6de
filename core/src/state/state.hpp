// The shared application state and the settings it guards, with the latency and frame-rate
// records that the probe and the frame-rate thread publish here for the page. One State lives
// for the whole process, shared by the event loop, the commands and the measuring threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "state/frame_record.hpp"
#include "state/ping_record.hpp"

namespace orvel {

struct Ipv4 {
    std::array<std::uint8_t, 4> octets{};
    friend bool operator==(const Ipv4&, const Ipv4&) = default;
    std::string to_string() const;  // dotted decimal, no leading zeros
};

struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

// The persisted settings.
struct Config {
    Ipv4 endpoint;
    std::optional<Position> position;
    bool pinned = true;
    std::uint16_t seconds = 60;
    friend bool operator==(const Config&, const Config&) = default;
};

// The public resolver probed until the user picks another endpoint.
inline constexpr Ipv4 kDefaultEndpoint{{1, 1, 1, 1}};
inline Config default_config() { return Config{kDefaultEndpoint, std::nullopt, true, 60}; }

// A value that is only reached through its lock.
template <class T>
class Guarded {
public:
    class Access {
    public:
        Access(std::mutex& m, T& v) : lock_(m), value_(v) {}
        T& operator*() { return value_; }
        T* operator->() { return &value_; }
    private:
        std::unique_lock<std::mutex> lock_;
        T& value_;
    };

    Guarded() = default;
    explicit Guarded(T v) : value_(std::move(v)) {}
    Access lock() { return Access(mutex_, value_); }

private:
    std::mutex mutex_;
    T value_{};
};

struct State {
    explicit State(std::filesystem::path path, Config loaded)
        : settings_path(std::move(path)), settings(std::move(loaded)) {}

    const std::filesystem::path settings_path;
    Guarded<Config> settings;
    Guarded<PingStats> ping;
    Guarded<FrameStats> fps;
    Guarded<std::optional<std::thread>> fps_handle;
    std::atomic<bool> dirty{false};
    std::atomic<bool> quit{false};
    std::atomic<std::uint8_t> inspected_sensor{0};
};

}  // namespace orvel
