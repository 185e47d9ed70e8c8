#pragma once
// Build information, shipped texts (licences, user guide) and the small commands about
// the application itself.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/config.hpp"
#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::app::info {

inline constexpr const char* kProductName = app::kProductName.data();
inline constexpr const char* kVersion = app::kVersion.data();
inline constexpr const char* kIdentifier = app::kIdentifier.data();

struct AppBuildInfo {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string platform_os;
  std::string platform_arch;
  std::string shell_profile;
  bool asr_shell_managed = true;
  std::optional<std::string> bundled_sidecar_build;
  std::optional<std::string> app_data_root;
  std::optional<std::string> db_path;
};
void to_json(Json& j, const AppBuildInfo& info);

struct ThirdPartyLicenses {
  std::string notices;
  std::string license_texts;
};
void to_json(Json& j, const ThirdPartyLicenses& licenses);

// False exactly when KERNO_SKIP_BUNDLED_ASR is "1".
bool asr_shell_managed();

AppBuildInfo build_app_build_info(const std::optional<std::filesystem::path>& app_data_root,
                                  const std::optional<std::filesystem::path>& db_path);

std::optional<std::filesystem::path> resolve_bundled_resource(const std::string& name);
std::string read_bundled_text(const std::string& name, const std::string& fallback);
std::expected<void, std::string> open_bundled_user_guide();

// The compiled-in fallbacks of the two licence files.
const std::string& embedded_third_party_notices();
const std::string& embedded_third_party_license_texts();

// Command handlers.
AppBuildInfo app_build_info(DbState& state);
std::string app_version();
bool asr_app_manages_bundled_sidecar();
std::string get_app_data_root_path(DbState& state);
std::expected<void, std::string> open_app_data_folder(DbState& state);
ThirdPartyLicenses read_third_party_licenses();

}  // namespace kerno::app::info
