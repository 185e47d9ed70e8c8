#pragma once
// Commands "local_runtime_download_sidecar" and "local_runtime_cancel_download": start an
// install run in the background and cancel whichever installer job runs. The outcome
// reaches the front end only through the progress the diagnosis returns.
#include <expected>
#include <string>

#include "base/handle.hpp"
#include "engine/cuda_install/types.hpp"
#include "storage/db_state.hpp"

namespace kerno::engine::runtime::installer::commands {

// {"started":true}, or not started with "cuda_download_running" or "already_running";
// "local_runtime_state_missing" without the installer state.
std::expected<cuda_install::types::AsrCudaDownloadResult, std::string> local_runtime_download_sidecar(
    base::AppHandle& app, const DbState& state);

// Sets the running job's cancel flag: true, or false when no job runs.
std::expected<bool, std::string> local_runtime_cancel_download(base::AppHandle& app);

}  // namespace kerno::engine::runtime::installer::commands
