#pragma once
// What the diagnostics zip reports of the local runtime installer: the manifest check, the
// installed runtime and the installer's progress, taken from the installer's own diagnosis,
// inspection and state.
#include <filesystem>
#include <optional>
#include <string>

#include "base/handle.hpp"

namespace kerno::maintenance::diagnostics::runtime_facts {

struct ManifestProbe {
  std::string status;  // "missing" without a configured source
  std::optional<std::string> source;
  std::optional<std::string> issue;
  std::optional<std::string> signing_key_id;
  std::optional<std::string> available_version;
};

struct InstalledRuntimeInfo {
  std::string status = "missing";  // "missing", "installed" or "corrupt"
  std::optional<std::string> version;
  std::optional<std::string> previous_version;
  std::optional<std::string> last_verify_error;
  std::optional<std::string> last_install_phase;
};

struct InstallProgressFacts {
  std::string phase = "idle";
  std::optional<std::string> version;
  std::optional<std::string> error;
};

ManifestProbe diagnose_configured_manifest();
InstalledRuntimeInfo inspect_installed_runtime(const std::filesystem::path& app_data_root);
// "idle" when the installer state is not registered.
InstallProgressFacts install_progress(base::AppHandle& app);

}  // namespace kerno::maintenance::diagnostics::runtime_facts
