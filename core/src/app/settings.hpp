// Reading and writing settings.json, and the endpoint check shared by the loader and `configure`.
#pragma once

#include <filesystem>
#include <string_view>
#include <variant>

#include "app/state.hpp"

namespace orvel {

// The trimmed address, or one of the two message texts.
std::variant<Ipv4, std::string_view> validate_endpoint(std::string_view text);

// The settings in the file at `path`, or the defaults on any failure. Never writes.
Config load_settings(const std::filesystem::path& path);

// Writes settings.json when `dirty` was set; a failed write sets it again. Reports nothing.
void save_settings_if_dirty(State& state);

}  // namespace orvel
