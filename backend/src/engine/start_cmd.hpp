#pragma once
// Commands that start or restart the local engine on request.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/handle.hpp"
#include "storage/db_state.hpp"

namespace kerno::engine::start_cmd {

// "try_start_bundled_asr_sidecar": start or adopt under the launch lock, on the blocking
// pool; the outcome shows only in the snapshot and the launch report.
std::expected<void, std::string> try_start_bundled_asr_sidecar(base::AppHandle& app);

// "retry_bundled_asr_sidecar": the forced restart, or the developer engine's restart.
std::expected<void, std::string> retry_bundled_asr_sidecar(base::AppHandle& app, const DbState& state);

// Relative to a checkout: the file that proves it, and the engine build script.
inline constexpr const char* kRepoProofFile = "engine/CMakeLists.txt";
inline constexpr const char* kEngineInstallScript = "scripts/install-asr-engine-for-desktop.sh";

// Runs the checkout's engine build script with bash (working directory `repo_root`) on
// the blocking pool; only a regular file owned by this user is run. Answers
// "{stdout}\n{stderr}" on success.
std::expected<std::string, std::string> run_engine_install_script(base::AppHandle& app,
                                                                  const std::filesystem::path& app_data_root,
                                                                  const std::filesystem::path& repo_root);

// "install_funasr_deps_interactive": asks for the checkout with a folder picker (null when
// cancelled), then runs its engine build script.
std::expected<std::optional<std::string>, std::string> install_funasr_deps_interactive(base::AppHandle& app,
                                                                                       const DbState& state);

}  // namespace kerno::engine::start_cmd
