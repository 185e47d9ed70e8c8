/*
 * Chooses the application's data folder, first from the environment and then from what is on disk;
 * it creates nothing.
 */
#include "storage/data_paths.hpp"

#include <cstdlib>
#include <system_error>

namespace kerno::storage::data_paths {

namespace fs = std::filesystem;

std::optional<fs::path> platform_app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative value counts as unset, as the XDG rules ask, and HOME is tried next.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / kBundleIdentifier;
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / kBundleIdentifier;
  return std::nullopt;
}

fs::path resolve_app_data_root(const fs::path& base) {
  fs::path nested = base / kBundleIdentifier;
  std::error_code ec;
  // With an error_code, an unreadable entry counts as absent instead of throwing.
  if (fs::is_regular_file(nested / "kerno.sqlite3", ec) || fs::is_directory(nested / "models", ec) ||
      fs::is_directory(nested / "logs", ec) || fs::is_directory(nested / "projects", ec))
    return nested;
  return base;
}

}  // namespace kerno::storage::data_paths
