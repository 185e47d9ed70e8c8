/*
 * Locates the CUDA engine's folder under the resolved data root and reads the installed version
 * from a text file in it.
 */
#include "engine/cuda_install/paths.hpp"

#include <fstream>
#include <sstream>

#include "base/bundled_assets.hpp"
#include "storage/data_paths.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::engine::cuda_install::paths {

namespace fs = std::filesystem;

fs::path cuda_sidecar_install_dir(const fs::path& app_data_root) {
  return storage::data_paths::resolve_app_data_root(app_data_root) / base::bundled_assets::kCudaSidecarDir;
}

std::optional<std::string> read_cuda_installed_version(const fs::path& app_data_root) {
  auto text = utils::whole_file::read_file(cuda_sidecar_install_dir(app_data_root) / kCudaVersionFile);
  if (!text) return std::nullopt;
  // Trimmed so that a trailing newline does not become part of the version: a line holding 1.2.0
  // gives just 1.2.0.
  std::string version = utils::text::trim(*text);
  if (version.empty()) return std::nullopt;
  return version;
}

}  // namespace kerno::engine::cuda_install::paths
