/*
 * Derives the runtime's paths from the application data folder, so the marker file and the version
 * folders share one root.
 */
#include "local_runtime/catalog/layout.hpp"

namespace kerno::local_runtime::catalog::layout {

namespace fs = std::filesystem;

fs::path runtime_root(const fs::path& app_data_root) { return app_data_root / "local_runtime" / "asr-sidecar"; }

fs::path marker_path(const fs::path& app_data_root) { return runtime_root(app_data_root) / "current.json"; }

fs::path version_dir(const fs::path& app_data_root, std::string_view version) {
  return runtime_root(app_data_root) / version;
}

bool runtime_root_exists(const fs::path& app_data_root) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as existing; passing ec
  // keeps a failed lookup from throwing.
  return fs::exists(fs::symlink_status(runtime_root(app_data_root), ec));
}

}  // namespace kerno::local_runtime::catalog::layout
