/*
 * Writes the CUDA install status and the download answer as JSON objects whose camelCase keys are
 * spelled out here, so renaming a struct field leaves the wire form as it is.
 */
#include "engine/cuda_install/types.hpp"

namespace kerno::engine::cuda_install::types {

void to_json(Json& j, const AsrCudaSidecarStatus& s) {
  // Assigning a fresh object drops whatever j held before.
  j = Json::object();
  j["platformSupported"] = s.platform_supported;
  j["nvidiaDetected"] = s.nvidia_detected;
  j["cudaInstalled"] = s.cuda_installed;
  j["manifestConfigured"] = s.manifest_configured;
  j["recommendDownload"] = s.recommend_download;
  j["manifestIssue"] = or_null(s.manifest_issue);
  j["installedVersion"] = or_null(s.installed_version);
  j["install"] = s.install;
}

void to_json(Json& j, const AsrCudaDownloadResult& r) {
  j = Json::object();
  j["started"] = r.started;
  put_if_present(j, "reason", r.reason);
}

}  // namespace kerno::engine::cuda_install::types
