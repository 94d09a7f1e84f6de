#include "app/settings.hpp"

// Placeholder bodies; the settings file and endpoint check replace them.
namespace orvel {

std::variant<Ipv4, std::string_view> validate_endpoint(std::string_view) { return "Enter an IPv4 address."; }
Config load_settings(const std::filesystem::path&) { return default_config(); }
void save_settings_if_dirty(State& state) { state.dirty.exchange(false); }

}  // namespace orvel
