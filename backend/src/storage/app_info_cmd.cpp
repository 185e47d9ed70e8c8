/*
 * Reports build details and the data folder from the paths kept in the database state, and hands
 * that folder or the bundled guide to the platform's opener.
 */
#include "storage/app_info_cmd.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/opener.hpp"
#include "storage/media_base/dir.hpp"

namespace kerno::storage::app_info_cmd {

namespace fs = std::filesystem;

base::info::AppBuildInfo app_build_info(DbState& state) {
  return base::info::build_app_build_info(state.app_data_root, state.db_path);
}

std::string get_app_data_root_path(DbState& state) { return media_base::dir::path_to_user_string(state.app_data_root); }

std::expected<void, std::string> open_app_data_folder(DbState& state) {
  return platform::opener::reveal_path_in_file_manager(state.app_data_root);
}

std::expected<void, std::string> open_bundled_user_guide() {
  auto path = base::info::resolve_bundled_resource("user-guide-zh.md");
  if (!path) return std::unexpected(std::string("未找到随包 user-guide-zh.md；开发构建请确认 resources/ 已同步。"));
  std::error_code ec;
  (void)fs::status(*path, ec);
  // The status call sets the error code for a missing file, where fs::exists would clear it, so
  // this covers both an absent guide and one that cannot be examined.
  if (ec) return std::unexpected(fmt::format("文件不存在: {}", path->string()));
  return platform::opener::open_path(*path);
}

}  // namespace kerno::storage::app_info_cmd
