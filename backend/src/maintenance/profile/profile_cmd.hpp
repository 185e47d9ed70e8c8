#pragma once
// The two settings profile commands: export the front end's document to a new YAML file the user
// chooses, and import one from a YAML or JSON file for the front end to apply. Neither keeps state
// or changes a setting.
#include <expected>
#include <optional>
#include <string>

#include "maintenance/profile/settings.hpp"
#include "utils/json.hpp"

namespace kerno::maintenance::profile {

// Import reads at most this much of a file.
inline constexpr std::size_t kProfileFileLimitBytes = 1024 * 1024;

// The written file's path, or none when the user cancelled the save dialog.
std::expected<std::optional<std::string>, std::string> export_settings_profile(const SettingsProfileV1& profile);
// The document in its JSON form, or null when the user cancelled the open dialog.
std::expected<Json, std::string> import_settings_profile();

}  // namespace kerno::maintenance::profile
