#pragma once
// The accelerated (CUDA) engine's install state and the records its commands answer.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/runtime/installer/types.hpp"
#include "utils/json.hpp"

namespace kerno::engine::cuda_install::types {

// The runtime installer's progress record: the same fields, the same wire form.
using AsrCudaInstallProgress = runtime::installer::types::LocalRuntimeInstallProgress;

// The progress and, while a download that can be cancelled runs, its cancel flag.
struct AsrCudaInstallerState {
  std::mutex mutex;
  AsrCudaInstallProgress progress;
  std::shared_ptr<std::atomic<bool>> cancel;
};

struct AsrCudaSidecarStatus {
  bool platform_supported = false;
  bool nvidia_detected = false;
  bool cuda_installed = false;
  bool manifest_configured = false;
  bool recommend_download = false;
  std::optional<std::string> manifest_issue;
  std::optional<std::string> installed_version;
  AsrCudaInstallProgress install;
};
void to_json(Json& j, const AsrCudaSidecarStatus& s);

struct AsrCudaDownloadResult {
  bool started = false;
  std::optional<std::string> reason;
};
void to_json(Json& j, const AsrCudaDownloadResult& r);

}  // namespace kerno::engine::cuda_install::types
