/*
 * Answers the size of one file, but only after showing that it lies under the application data
 * root. The checks run from the raw path to the resolved one, and the first that fails ends the
 * request with its own text.
 */
#include "audio/peaks/asset_cmd.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/path_scope.hpp"
#include "utils/text.hpp"

namespace kerno::audio::peaks::asset_cmd {

namespace fs = std::filesystem;

void to_json(Json& j, const ScopedWaveformFileMeta& m) { j = Json{{"diskBytes", m.disk_bytes}}; }

std::expected<ScopedWaveformFileMeta, std::string> scoped_waveform_file_meta(const DbState& state,
                                                                            const std::string& path) {
  std::string p = utils::text::trim(path);
  if (p.empty()) return std::unexpected(std::string("路径为空"));
  std::error_code ec;
  // This must look at the path as given, since resolving it would follow the link and hide it. It
  // covers the last component only.
  if (fs::is_symlink(fs::symlink_status(p, ec))) return std::unexpected(std::string("拒绝读取：路径为符号链接"));
  fs::path root = fs::canonical(state.app_data_root, ec);
  if (ec) return std::unexpected(fmt::format("无法解析应用数据根目录: {}", ec.message()));
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::unexpected(fmt::format("无法解析文件路径: {}", ec.message()));
  // Both sides are canonical, so ".." and linked parent folders are already resolved when they are
  // compared.
  if (!base::path_scope::is_within(c, root)) return std::unexpected(std::string("拒绝读取：文件不在应用数据根之下"));
  if (!fs::is_regular_file(c, ec)) return std::unexpected(std::string("文件不存在或不是普通文件"));
  auto size = fs::file_size(c, ec);
  if (ec) return std::unexpected(fmt::format("读取文件元数据失败: {}", ec.message()));
  return ScopedWaveformFileMeta{static_cast<std::uint64_t>(size)};
}

}  // namespace kerno::audio::peaks::asset_cmd
