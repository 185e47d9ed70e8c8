#include "engine/pref_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "engine/bundled/launch.hpp"
#include "app/blocking_task.hpp"
#include "utils/whole_file.hpp"

namespace kerno::engine::pref_file {

namespace fs = std::filesystem;

fs::path pref_path(const fs::path& app_data_root, std::string_view file_name) {
  return app_data_root / "prefs" / std::string(file_name);
}

std::optional<std::string> read_pref(const fs::path& app_data_root, std::string_view file_name) {
  auto text = kerno::utils::whole_file::read_file(pref_path(app_data_root, file_name));
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::expected<void, std::string> ensure_prefs_dir(const fs::path& app_data_root) {
  std::error_code ec;
  fs::create_directories(app_data_root / "prefs", ec);
  if (ec) return std::unexpected(fmt::format("无法创建 prefs 目录：{}", ec.message()));
  return {};
}

std::expected<void, std::string> write_pref(const fs::path& app_data_root, std::string_view file_name,
                                            std::string_view value, std::string_view write_failure) {
  if (auto dir = ensure_prefs_dir(app_data_root); !dir) return dir;
  if (auto w = kerno::utils::whole_file::replace_file(pref_path(app_data_root, file_name), fmt::format("{}\n", value)); !w)
    return std::unexpected(fmt::format("{}{}", write_failure, w.error()));
  return {};
}

std::expected<void, std::string> restart_engine_if_asked(app::AppHandle& app, bool restart) {
  namespace launch = engine::bundled::launch;
  if (!restart || launch::skip_bundled_asr()) return {};
  auto restarted = app::blocking_task::run_blocking_task(app, [&app] {
    launch::with_bundled_launch(app, launch::force_restart_bundled_inner);
    return true;
  });
  if (!restarted) return std::unexpected(restarted.error());
  return {};
}

}  // namespace kerno::engine::pref_file
