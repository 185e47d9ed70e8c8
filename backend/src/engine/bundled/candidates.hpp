#pragma once
// The engine executables a launch tries, in order: the one shipped in the resources,
// then the installed runtime's.
#include <filesystem>
#include <optional>
#include <vector>

#include "base/handle.hpp"

namespace kerno::engine::bundled::candidates {

// A regular file of more than 1024 bytes.
bool counts_as_engine_executable(const std::filesystem::path& path);

// Appends unless a path with the same components is already listed.
void push_unique(std::vector<std::filesystem::path>& list, std::filesystem::path path);

std::vector<std::filesystem::path> bundled_sidecar_candidates_from_roots(
    const std::vector<std::filesystem::path>& roots);

// The resource roots engines are taken from: the shell's resource folder (and its
// "resources" child); development builds add the source-tree locations. Folders other
// users can write are left out.
std::vector<std::filesystem::path> launch_resource_roots(const base::AppHandle& app);

// The installed runtime's executable, when one is installed.
std::optional<std::filesystem::path> installed_runtime_executable(base::AppHandle& app);

std::vector<std::filesystem::path> bundled_sidecar_candidates_for_launch(base::AppHandle& app);
bool bundled_sidecar_resources_present(const base::AppHandle& app);

// The CUDA engine installed under the application data root counts as present.
bool app_data_cuda_sidecar_present(const std::filesystem::path& app_data_root);
// No CUDA engine is looked for among the resources on this platform.
bool resource_cuda_sidecar_present(const base::AppHandle& app);

}  // namespace kerno::engine::bundled::candidates
