#pragma once
// The health inspection of the installed runtime: the marker, the executable and the
// support files it needs, turned into one record. Reads only; never fails.
#include <filesystem>
#include <optional>
#include <string>

#include "utils/json.hpp"

namespace kerno::engine::runtime::integrity::inspect {

struct InstalledRuntimeInfo {
  std::string status = "missing";  // "missing", "installed" or "corrupt"
  std::optional<std::string> version;
  std::optional<std::string> previous_version;
  std::optional<std::string> executable_path;
  std::string root_dir;
  std::optional<std::string> detail;  // the reason, when corrupt
  std::optional<std::string> last_verify_error;
  std::optional<std::string> last_install_phase;
};
void to_json(Json& j, const InstalledRuntimeInfo& info);

InstalledRuntimeInfo inspect_installed_runtime(const std::filesystem::path& app_data_root);

// The executable when the inspection reports "installed".
std::optional<std::filesystem::path> resolve_installed_executable(const std::filesystem::path& app_data_root);

}  // namespace kerno::engine::runtime::integrity::inspect
