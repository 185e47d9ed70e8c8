#pragma once
// Commands that start or restart the local engine on request.
#include <expected>
#include <string>

#include "app/app_handle.hpp"
#include "db_state.hpp"

namespace kerno::project::install_cmd {

// "try_start_bundled_asr_sidecar": start or adopt under the launch lock, on the blocking
// pool; the outcome shows only in the snapshot and the launch report.
std::expected<void, std::string> try_start_bundled_asr_sidecar(app::AppHandle& app);

// "retry_bundled_asr_sidecar": the forced restart, or the developer engine's restart.
std::expected<void, std::string> retry_bundled_asr_sidecar(app::AppHandle& app, const DbState& state);

}  // namespace kerno::project::install_cmd
