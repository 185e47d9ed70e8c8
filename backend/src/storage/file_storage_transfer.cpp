/*
 * Carries the files on disk that belong to a library file from one project's folders to another's.
 * Both public transfers resolve the media base, hand the peaks to transfer_peaks, then pick the
 * medium, create the destination folders and yield the path to store, as
 * persist_audio_storage_path gives it. The copy names everything after the new id and takes a
 * medium from anywhere; the move keeps id and file name and takes only a medium inside the source
 * project's folders. No database row is written here, so storing the returned path is left to the
 * caller.
 */
#include "storage/file_storage_transfer.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/path_scope.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/peak_paths.hpp"
#include "utils/text.hpp"

namespace kerno::storage::file_storage_transfer {

namespace fs = std::filesystem;
namespace peak_paths = storage::peak_paths;

namespace {

enum class PeakOp { Copy, Move };

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

fs::path peaks_dir_of(const fs::path& base, std::string_view project_id) {
  return media_base::dir::audio_project_dir(base, project_id) / "peaks";
}

// Rename, else copy and remove the source; an existing destination is replaced.
std::error_code move_replacing(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  // Renaming is tried first because it needs no copying, but it cannot cross file systems; the
  // copy below covers that case. The source is removed only after the copy succeeded, so a failed
  // copy leaves it in place.
  fs::rename(src, dst, ec);
  if (!ec) return {};
  fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
  if (ec) return ec;
  fs::remove(src, ec);
  return ec;
}

// Rename that never replaces `dst`; when renaming is not possible, copy and remove.
std::error_code move_no_replace(const fs::path& src, const fs::path& dst) {
  // RENAME_NOREPLACE makes the existence check and the rename one step in the kernel, so a file
  // that appears at dst in between is not overwritten.
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return {};
  std::error_code ec;
  // errno is read before any other call can change it. symlink_status does not follow links, so a
  // dangling link at dst also counts as taken.
  if (errno == EEXIST || fs::exists(fs::symlink_status(dst, ec))) return std::make_error_code(std::errc::file_exists);
  // With copy_options::none the copy fails when dst exists, which keeps the no-replace rule on
  // this path as well.
  fs::copy_file(src, dst, fs::copy_options::none, ec);
  if (ec) return ec;
  fs::remove(src, ec);
  return ec;
}

// The four levels and the metadata of one medium, from one peaks folder to another.
std::expected<void, std::string> transfer_peaks(const fs::path& from_dir, const fs::path& to_dir,
                                                std::string_view from_id, std::string_view to_id, PeakOp op) {
  // Peaks are optional: without a source folder there is nothing to transfer, and the destination
  // folder is not created.
  if (!is_dir(from_dir)) return {};
  std::error_code ec;
  fs::create_directories(to_dir, ec);
  if (ec) return std::unexpected(fmt::format("创建目标 peaks 目录失败: {}", ec.message()));
  const char* verb = op == PeakOp::Copy ? "复制" : "搬迁";
  // Both operations overwrite peaks that already lie at the destination under the same id.
  auto one = [op](const fs::path& src, const fs::path& dst) {
    if (op == PeakOp::Move) return move_replacing(src, dst);
    std::error_code copy_ec;
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing, copy_ec);
    return copy_ec;
  };
  for (int level = 0; level < peak_paths::kPeakLevels; ++level) {
    fs::path src = peak_paths::peak_file_path(from_dir, from_id, level);
    // A level that is absent is skipped, so a partial set is carried as it is. The first level
    // that fails ends the transfer, and the levels already handled stay at the destination.
    if (!is_file(src)) continue;
    if (auto e = one(src, peak_paths::peak_file_path(to_dir, to_id, level)))
      return std::unexpected(fmt::format("{} peaks L{} 失败: {}", verb, level, e.message()));
  }
  fs::path meta = peak_paths::peak_meta_path(from_dir, from_id);
  if (is_file(meta)) {
    if (auto e = one(meta, peak_paths::peak_meta_path(to_dir, to_id)))
      return std::unexpected(fmt::format("{} peaks meta 失败: {}", verb, e.message()));
  }
  return {};
}

// The medium to carry along: the resolved stored path, when it lies in the project's folders.
std::optional<fs::path> carried_medium(const DbState& state, const fs::path& base, std::string_view project_id,
                                       const std::optional<std::string>& audio_path) {
  // No stored path, a path that does not resolve and a medium outside the project's folders all
  // give none; the callers do not treat that as an error.
  if (!audio_path || audio_path->empty()) return std::nullopt;
  auto medium = media_base::dir::resolve_audio_path(state.app_data_root, *audio_path);
  if (!medium || !in_project_folders(state, base, project_id, *medium)) return std::nullopt;
  return *medium;
}

// The resolved stored path, when it names a regular file wherever it lies.
std::optional<fs::path> existing_medium(const DbState& state, const std::optional<std::string>& audio_path) {
  if (!audio_path || audio_path->empty()) return std::nullopt;
  auto medium = media_base::dir::resolve_audio_path(state.app_data_root, *audio_path);
  if (!medium || !is_file(*medium)) return std::nullopt;
  return *medium;
}

// The destination project's media folder, created with its data-root twin.
std::expected<fs::path, std::string> make_dest_folders(const DbState& state, const fs::path& base,
                                                       std::string_view project_id) {
  fs::path dir = media_base::dir::audio_project_dir(base, project_id);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("创建目标项目目录失败: {}", ec.message()));
  // The result of this second creation is not checked: the medium goes into dir, which exists by
  // now.
  fs::create_directories(media_base::dir::audio_project_dir(state.app_data_root, project_id), ec);
  return dir;
}

// The medium's extension as it is, or "dat" when it has none that reads as UTF-8.
std::string copy_extension(const fs::path& medium) {
  std::string ext = medium.extension().native();
  // extension() includes its dot, so ".mp3" becomes "mp3". A name ending in a dot yields "." and,
  // once that is erased, falls under "dat" like a name without an extension.
  if (!ext.empty()) ext.erase(0, 1);
  if (ext.empty() || utils::text::to_valid_utf8(ext) != ext) return "dat";
  return ext;
}

}  // namespace

bool in_project_folders(const DbState& state, const fs::path& media_base, std::string_view project_id,
                        const fs::path& medium) {
  // Both roots are tested because a project's files may lie under the media base or under the data
  // root; the two can differ.
  return base::path_scope::inside_existing_dir(medium, media_base::dir::audio_project_dir(media_base, project_id)) ||
         base::path_scope::inside_existing_dir(medium, media_base::dir::audio_project_dir(state.app_data_root, project_id));
}

std::expected<std::optional<std::string>, std::string> copy_file_storage_between_projects(
    const DbState& state, std::string_view src_file_id, std::string_view new_file_id, std::string_view src_project_id,
    std::string_view dest_project_id, const std::optional<std::string>& audio_path) {
  auto base = media_base::dir::resolve_media_base(state.app_data_root);
  if (!base) return std::unexpected(base.error());
  // Peaks go first, so a failure here returns before any medium has been copied.
  if (auto r = transfer_peaks(peaks_dir_of(*base, src_project_id), peaks_dir_of(*base, dest_project_id), src_file_id,
                              new_file_id, PeakOp::Copy);
      !r)
    return std::unexpected(r.error());
  // Outside the source project's folders the medium is copied too, so that no deletion of
  // either project can take the other's medium; only a missing one stays shared.
  auto medium = carried_medium(state, *base, src_project_id, audio_path);
  if (!medium) medium = existing_medium(state, audio_path);
  if (!medium) return std::nullopt;
  auto dir = make_dest_folders(state, *base, dest_project_id);
  if (!dir) return std::unexpected(dir.error());
  fs::path target = *dir / fmt::format("{}.{}", new_file_id, copy_extension(*medium));
  std::error_code ec;
  // copy_options::none turns an existing target into an error instead of overwriting it.
  fs::copy_file(*medium, target, fs::copy_options::none, ec);
  if (ec) return std::unexpected(fmt::format("复制音频失败: {}", ec.message()));
  auto stored = media_base::dir::persist_audio_storage_path(*base, target);
  if (!stored) {
    // Without a storable path no row could refer to the copy, so it is removed before the error is
    // returned.
    fs::remove(target, ec);
    return std::unexpected(stored.error());
  }
  return *stored;
}

std::expected<std::optional<std::string>, std::string> relocate_file_storage_between_projects(
    const DbState& state, std::string_view file_id, std::string_view from_project_id, std::string_view to_project_id,
    const std::optional<std::string>& audio_path) {
  auto base = media_base::dir::resolve_media_base(state.app_data_root);
  if (!base) return std::unexpected(base.error());
  if (auto r = transfer_peaks(peaks_dir_of(*base, from_project_id), peaks_dir_of(*base, to_project_id), file_id,
                              file_id, PeakOp::Move);
      !r)
    return std::unexpected(r.error());
  auto medium = carried_medium(state, *base, from_project_id, audio_path);
  // None tells the caller that no medium was moved, so the path it has stored still names the
  // medium where it lies.
  if (!medium) return std::nullopt;
  auto dir = make_dest_folders(state, *base, to_project_id);
  if (!dir) return std::unexpected(dir.error());
  if (medium->filename().empty()) return std::unexpected(std::string("音频路径无效"));
  // The file name is kept, unlike in the copy, so another medium may already hold it in the
  // destination; move_no_replace then fails with file_exists.
  fs::path target = *dir / medium->filename();
  if (auto e = move_no_replace(*medium, target)) return std::unexpected(fmt::format("搬迁音频失败: {}", e.message()));
  auto stored = media_base::dir::persist_audio_storage_path(*base, target);
  if (!stored) return std::unexpected(stored.error());
  return *stored;
}

}  // namespace kerno::storage::file_storage_transfer
