#pragma once
// Where media live (the media base directory and its preference files), and how a
// stored audio path turns into a checked file on disk and back.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "utils/json.hpp"

namespace kerno::storage::media_base::dir {

inline constexpr const char* kMediaBasePrefFile = "prefs/media_base_dir.txt";
inline constexpr const char* kRelocateAllowFile = "prefs/media_base_relocate_allow.txt";

struct MediaBaseDirInfo {
  std::string media_base_dir;
  bool is_custom = false;
  std::string app_data_root;
  bool unavailable = false;
};

// {"mediaBaseDir", "isCustom", "appDataRoot", "unavailable"}.
void to_json(Json& j, const MediaBaseDirInfo& info);

// A path as text for the user: UTF-8 (invalid sequences replaced), white space trimmed.
std::string path_to_user_string(const std::filesystem::path& path);

// base/projects/<project id>.
std::filesystem::path audio_project_dir(const std::filesystem::path& base, std::string_view project_id);
// The same under the current media base directory.
std::expected<std::filesystem::path, std::string> media_project_dir(const std::filesystem::path& app_data_root,
                                                                    std::string_view project_id);

// The application data root, or the canonical custom folder of the preference file.
std::expected<std::filesystem::path, std::string> resolve_media_base(const std::filesystem::path& app_data_root);

// The canonical path of an existing regular file under a root of trust (media base,
// data root, relocation allow root) for a stored relative or absolute path.
std::expected<std::filesystem::path, std::string> resolve_audio_path(const std::filesystem::path& app_data_root,
                                                                     std::string_view stored);

// Checks one candidate against the roots of trust; the result as resolve_audio_path's.
std::expected<std::filesystem::path, std::string> resolve_candidate_under_roots(
    const std::filesystem::path& app_data_root, const std::optional<std::filesystem::path>& media_base,
    const std::filesystem::path& candidate);

// The text to store for an existing medium: relative to `base` when under it, else absolute.
std::expected<std::string, std::string> persist_audio_storage_path(const std::filesystem::path& base,
                                                                   const std::filesystem::path& medium);

// The canonical path of an existing regular file named by an absolute path; no roots consulted.
std::expected<std::filesystem::path, std::string> resolve_absolute_existing_for_relocate(std::string_view path);

// Never fails: an unusable custom folder is reported through `unavailable`.
MediaBaseDirInfo get_media_base_dir_info(const std::filesystem::path& app_data_root);

// The trimmed preference text; empty for the default.
std::string read_media_base_pref_raw(const std::filesystem::path& app_data_root);
// Blank `folder` restores the default.
std::expected<void, std::string> write_media_base_pref(const std::filesystem::path& app_data_root,
                                                       std::string_view folder);

// The relocation allow root while it names an existing directory.
std::optional<std::filesystem::path> read_relocate_allow_root(const std::filesystem::path& app_data_root);
// None deletes the file.
std::expected<void, std::string> write_relocate_allow_root(const std::filesystem::path& app_data_root,
                                                           const std::optional<std::filesystem::path>& dir);

// The message for a failed access to a medium.
std::string map_access_io_error(const std::error_code& error);

}  // namespace kerno::storage::media_base::dir
