#pragma once
// Where a CUDA engine would be installed under the application data root.
#include <filesystem>
#include <optional>
#include <string>

namespace kerno::engine::cuda_install::paths {

inline constexpr const char* kCudaExecutable = "kerno-asr-sidecar-cuda.exe";
inline constexpr const char* kCudaVersionFile = "kerno-cuda-install-version.txt";

std::filesystem::path cuda_sidecar_install_dir(const std::filesystem::path& app_data_root);

// The version file's trimmed content; none when missing, unreadable or blank.
std::optional<std::string> read_cuda_installed_version(const std::filesystem::path& app_data_root);

}  // namespace kerno::engine::cuda_install::paths
