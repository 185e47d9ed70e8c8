/*
 * Creates and deletes the temporary folder of a bundle run, which lives as long as the StagingDir
 * that owns it.
 */
#include "exchange/project_bundle/staging.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace kerno::exchange::project_bundle {

namespace fs = std::filesystem;

std::expected<StagingDir, std::string> StagingDir::create(const fs::path& app_data_root, std::string_view purpose) {
  const fs::path parent = app_data_root / "bundle-staging";
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(ec.message());
  std::string pattern = (parent / fmt::format("{}-XXXXXX", purpose)).string();
  // mkdtemp replaces the six X characters inside the buffer, so pattern holds the real folder name
  // afterwards.
  if (!::mkdtemp(pattern.data())) return std::unexpected(std::string(std::strerror(errno)));
  return StagingDir(fs::path(pattern));
}

StagingDir::~StagingDir() {
  // A moved-from object has an empty path and must delete nothing, as the folder now belongs to
  // the new owner.
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  fs::remove(path_.parent_path(), ec);  // only when no other run uses it
}

fs::path StagingDir::nested(std::size_t position) const { return path_ / fmt::format("{}.zip", position); }

}  // namespace kerno::exchange::project_bundle
