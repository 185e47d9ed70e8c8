/*
 * Reads and writes small preference values, one file each, under the data root. A write makes sure
 * the folder exists and then replaces the whole file.
 */
#include "storage/pref_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "utils/whole_file.hpp"

namespace kerno::storage::pref_file {

namespace fs = std::filesystem;

fs::path pref_path(const fs::path& app_data_root, std::string_view file_name) {
  return app_data_root / "prefs" / std::string(file_name);
}

std::optional<std::string> read_pref(const fs::path& app_data_root, std::string_view file_name) {
  auto text = utils::whole_file::read_file(pref_path(app_data_root, file_name));
  // The reason is dropped, so callers cannot tell a missing file from an unreadable one.
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::expected<void, std::string> ensure_prefs_dir(const fs::path& app_data_root) {
  std::error_code ec;
  // A folder that already exists is no error, so this can run before each write.
  fs::create_directories(app_data_root / "prefs", ec);
  if (ec) return std::unexpected(fmt::format("无法创建 prefs 目录：{}", ec.message()));
  return {};
}

std::expected<void, std::string> write_pref(const fs::path& app_data_root, std::string_view file_name,
                                            std::string_view value, std::string_view write_failure) {
  if (auto dir = ensure_prefs_dir(app_data_root); !dir) return dir;
  // `write_failure` is joined to the error with nothing between, so it must bring its own
  // separator.
  if (auto w = utils::whole_file::replace_file(pref_path(app_data_root, file_name), fmt::format("{}\n", value)); !w)
    return std::unexpected(fmt::format("{}{}", write_failure, w.error()));
  return {};
}


}  // namespace kerno::storage::pref_file
