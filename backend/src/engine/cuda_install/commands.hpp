#pragma once
// The accelerated (CUDA) engine commands. No CUDA engine runs on this platform: status
// reports what is on disk and what the signed runtime manifest offers, download never
// starts, cancel finds no flag.
#include <expected>
#include <optional>
#include <string>

#include "base/handle.hpp"
#include "engine/cuda_install/types.hpp"
#include "storage/db_state.hpp"

namespace kerno::engine::cuda_install::commands {

// Command "asr_cuda_sidecar_status"; never fails.
types::AsrCudaSidecarStatus asr_cuda_sidecar_status(const DbState& state, base::AppHandle& app);
// Command "asr_download_cuda_sidecar": {"started": false, "reason": "platform_unsupported"}.
types::AsrCudaDownloadResult asr_download_cuda_sidecar(const DbState& state, base::AppHandle& app);
// Command "asr_cancel_cuda_sidecar_download": raises the cancel flag when one is held.
std::expected<bool, std::string> asr_cancel_cuda_sidecar_download(base::AppHandle& app);

}  // namespace kerno::engine::cuda_install::commands
