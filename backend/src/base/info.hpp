#pragma once
// Build information, shipped texts (licences, user guide) and the small commands about
// the application itself.
#include <filesystem>
#include <optional>
#include <string>

#include "base/config.hpp"
#include "utils/json.hpp"

namespace kerno::base::info {

inline constexpr const char* kProductName = base::kProductName.data();
inline constexpr const char* kVersion = base::kVersion.data();
inline constexpr const char* kIdentifier = base::kIdentifier.data();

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

// The compiled-in fallbacks of the two licence files.
const std::string& embedded_third_party_notices();
const std::string& embedded_third_party_license_texts();

// Command handlers (those that read the data folder are storage::app_info_cmd's).
std::string app_version();
bool asr_app_manages_bundled_sidecar();
ThirdPartyLicenses read_third_party_licenses();

}  // namespace kerno::base::info
