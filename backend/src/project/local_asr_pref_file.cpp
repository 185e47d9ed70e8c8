/*
 * Keeps small preference values as one file each under the "prefs" folder of the app data root,
 * and restarts the bundled engine when a caller asks for it. Writing and restarting are separate
 * calls, so a caller that wants a new value picked up must write first.
 */
#include "project/local_asr_pref_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "asr_sidecar/bundled/launch.hpp"
#include "project/blocking_task.hpp"

namespace kerno::project::local_asr_pref_file {

namespace fs = std::filesystem;

fs::path pref_path(const fs::path& app_data_root, std::string_view file_name) {
  return app_data_root / "prefs" / std::string(file_name);
}

std::optional<std::string> read_pref(const fs::path& app_data_root, std::string_view file_name) {
  std::ifstream in(pref_path(app_data_root, file_name), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  // An unreadable file counts as unset, while an empty one yields an empty string.
  if (in.bad()) return std::nullopt;
  return buffer.str();
}

std::expected<void, std::string> write_pref(const fs::path& app_data_root, std::string_view file_name,
                                            std::string_view value, std::string_view write_failure) {
  std::error_code ec;
  fs::create_directories(app_data_root / "prefs", ec);
  if (ec) return std::unexpected(fmt::format("无法创建 prefs 目录：{}", ec.message()));
  const fs::path target = pref_path(app_data_root, file_name);
  // The temporary file sits beside the target, so the rename replaces it in one step and a failed
  // write leaves the old value in place.
  const fs::path tmp = target.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    // read_pref returns this newline too: "a" comes back as "a\n".
    out << value << '\n';
    // Flushing first brings buffered write errors into the check below; the block then closes the
    // file before the rename.
    out.flush();
    if (!out) return std::unexpected(fmt::format("{}{}", write_failure, std::strerror(errno)));
  }
  fs::rename(tmp, target, ec);
  if (ec) return std::unexpected(fmt::format("{}{}", write_failure, ec.message()));
  return {};
}

std::expected<void, std::string> restart_engine_if_asked(app::AppHandle& app, bool restart) {
  namespace launch = asr_sidecar::bundled::launch;
  if (!restart || launch::skip_bundled_asr()) return {};
  auto restarted = blocking_task::run_blocking_task(app, [&app] {
    launch::with_bundled_launch(app, launch::force_restart_bundled_inner);
    return true;
  });
  if (!restarted) return std::unexpected(restarted.error());
  return {};
}

}  // namespace kerno::project::local_asr_pref_file
