// Reading and writing settings.json, and the endpoint check shared by the loader and `configure`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "state/state.hpp"

namespace orvel {

inline constexpr std::string_view kEnterIpv4 = "Enter an IPv4 address.";
inline constexpr std::string_view kSingleRemote = "Use a single remote IPv4 address.";

// Strict dotted quad: four decimal octets of 1 to 3 digits, no leading zeros, nothing else.
std::optional<Ipv4> parse_ipv4(std::string_view text);

// Whether the address is one the probe may target (not unspecified, loopback, multicast or the
// limited broadcast).
bool is_single_remote(const Ipv4& address);

// The trimmed address, or one of the two message texts.
std::variant<Ipv4, std::string_view> validate_endpoint(std::string_view text);

// The Config in the file's bytes (object or array form), or nullopt when they are not exactly
// what the file may hold. Ranges of endpoint and seconds are checked by load_settings.
std::optional<Config> deserialize_config(std::string_view bytes);

// The chart history lengths a Config may hold, in seconds.
constexpr bool is_history_length(std::uint16_t seconds) { return seconds == 30 || seconds == 60 || seconds == 300; }

// The settings in the file at `path`, or the defaults on any failure (a file that is not a
// regular one, or larger than kMaxSettingsBytes, is unreadable). Never writes.
Config load_settings(const std::filesystem::path& path);

// The file's pretty layout: six lines, or nine with a position; no final line feed.
void serialize_settings(const Config& config, std::string& out);

// Writes settings.json when `dirty` was set; a failed write sets it again. Reports nothing.
void save_settings_if_dirty(State& state);

}  // namespace orvel
