#pragma once
// Changing the media base directory: a plain preference change for a library without
// media, otherwise a relocation that moves every medium, its peaks and the rest of each
// project's media folder into the new folder before the preference is switched.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/handle.hpp"
#include "storage/db_state.hpp"
#include "storage/media_base/dir.hpp"
#include "utils/json.hpp"

namespace kerno::library::media_relocate {

// A file with a medium: (file id, project id, stored audio path).
struct ManagedMediaRow {
  std::string file_id;
  std::string project_id;
  std::string audio_path;
};

struct MediaBaseManagedSummary {
  std::uint64_t file_count = 0;
  std::uint64_t project_count = 0;
  bool needs_relocate = false;
};

struct MediaBasePickPreview {
  std::string path;
  MediaBaseManagedSummary summary;
};

// {"fileCount", "projectCount", "needsRelocate"} and {"path", "summary"}.
void to_json(Json& j, const MediaBaseManagedSummary& v);
void to_json(Json& j, const MediaBasePickPreview& v);

inline constexpr const char* kPickDialogTitle = "选择媒体存放目录";

std::expected<std::vector<ManagedMediaRow>, std::string> list_audio_rows(const DbState& state);

// "get_media_base_managed_summary".
std::expected<MediaBaseManagedSummary, std::string> managed_media_summary(const DbState& state);

// "pick_media_base_dir_preview": the picked folder with the summary; none when cancelled.
std::expected<std::optional<MediaBasePickPreview>, std::string> pick_media_base_dir_preview(const DbState& state);

// The gate of every change: moving is required when media exist, and refused while a
// transcription runs. Widens the asset scope to the new folder on success.
std::expected<storage::media_base::dir::MediaBaseDirInfo, std::string> commit_media_base_dir_change_inner(
    const std::optional<std::string>& target, bool relocate, base::AppHandle& app, const DbState& state);

// The worker: switches the preference, after moving (or relinking) the media when `move`.
std::expected<storage::media_base::dir::MediaBaseDirInfo, std::string> apply_media_base_dir_change(
    const std::optional<std::string>& target, bool move, const DbState& state);

// "commit_media_base_dir_change": the gate on the blocking pool.
std::expected<storage::media_base::dir::MediaBaseDirInfo, std::string> commit_media_base_dir_change(
    base::AppHandle& app, const DbState& state, const std::optional<std::string>& target, bool relocate);

// "set_media_base_dir_pref": the gate without moving.
std::expected<storage::media_base::dir::MediaBaseDirInfo, std::string> set_media_base_dir_pref(
    base::AppHandle& app, const DbState& state, const std::optional<std::string>& target);

// "pick_media_base_dir": the folder dialog, then the gate without moving; none when cancelled.
std::expected<std::optional<storage::media_base::dir::MediaBaseDirInfo>, std::string> pick_media_base_dir(
    base::AppHandle& app, const DbState& state);

// Where a row's medium is now. `outside_roots` marks a medium found only as an absolute
// path outside every root of trust: the user's own file, which is copied, never moved.
struct RelocateSource {
  std::filesystem::path path;
  bool outside_roots = false;
};

std::expected<RelocateSource, std::string> resolve_for_relocate(const DbState& state, const std::string& file_id,
                                                                const std::string& audio_path,
                                                                const std::filesystem::path& dest_project_dir);

// "<file id>.<extension in ASCII lower case>", "dat" without a usable extension.
std::string dest_audio_leaf(const std::string& file_id, const std::filesystem::path& source);

// Equal component by component, or after canonicalisation.
bool paths_same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// A busy file: EBUSY, ETXTBSY, or the text of a sharing violation.
bool is_sharing_violation(const std::error_code& error);

// One move: rename, else copy and remove; folders merge into an existing folder.
std::error_code move_path_once(const std::filesystem::path& src, const std::filesystem::path& dst);
// `move_path_once`, retried after 120, 240 and 360 ms while the file is busy.
std::expected<void, std::string> move_path(const std::filesystem::path& src, const std::filesystem::path& dst);
std::error_code copy_dir_recursive_io(const std::filesystem::path& src, const std::filesystem::path& dst);

// The canonical form as a user string.
std::expected<std::string, std::string> store_absolute_under_dest(const std::filesystem::path& path);

// The four peak levels and the metadata of one medium; failures are ignored.
void move_peaks_for_file_best_effort(const std::filesystem::path& src_peaks, const std::filesystem::path& dst_peaks,
                                     const std::string& file_id);

}  // namespace kerno::library::media_relocate
