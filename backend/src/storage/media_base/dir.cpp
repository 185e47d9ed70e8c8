/*
 * Turns stored audio path text into a canonical file on disk and turns a file back into the text
 * to store. The media base and the relocation folder live in small text files that are read again
 * on each call, so a changed preference takes effect at once. Reading goes from text to one or two
 * candidate paths, and each candidate is canonicalised before it is compared with the roots.
 * Storing runs the other way and cuts the base off the canonical path. Failures travel as
 * user-facing messages in std::expected.
 */
#include "storage/media_base/dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/path_scope.hpp"
#include "storage/pref_file.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::storage::media_base::dir {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPathEmpty = "音频路径为空";
constexpr const char* kNotRegularFile = "音频文件不存在或不是普通文件";
constexpr const char* kSymlinkOutsideRoots = "拒绝读取：符号链接目标不在媒体基准目录或应用数据根之下。";
constexpr const char* kOutsideRoots = "拒绝读取：音频文件不在媒体基准目录或应用数据根之下。";
constexpr const char* kCloudPlaceholder =
    "音频尚未完整下载到本机（网盘「按需」占位）。请在文件资源管理器中对该文件或文件夹选择「始终保留在此设备」，"
    "待同步完成后再试。";

// Reads errno, so it has to run straight after the failing call, before anything else can
// overwrite it.
std::error_code last_os_error() { return {errno, std::generic_category()}; }

bool is_existing_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The absolute rule of stored paths: the platform's, or a drive letter with a separator.
bool is_absolute_text(std::string_view text) {
  // On POSIX "C:/a.wav" is not absolute to std::filesystem, hence the second test. "C:a.wav" fails
  // that test because its third character is no separator, and counts as relative.
  if (fs::path(text).is_absolute()) return true;
  return text.size() >= 3 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
         text[1] == ':' && (text[2] == '/' || text[2] == '\\');
}

// Component-wise prefix test; `path` and `root` are canonical.
std::optional<fs::path> remainder_under(const fs::path& path, const fs::path& root) {
  // Comparing whole components keeps "/data/media2/a.wav" out of root "/data/media", which a plain
  // string prefix would let in. For "/data/media/p/a.wav" the result is "p/a.wav". A path equal to
  // the root gives an empty path, not nullopt.
  auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  if (root_end != root.end()) return std::nullopt;
  fs::path rest;
  for (; path_it != path.end(); ++path_it) rest /= *path_it;
  return rest;
}

// `is_symlink` describes the last component of the candidate as it was given, before resolution;
// it only selects the wording of a refusal.
struct ExistingPath {
  fs::path canonical;
  bool is_symlink = false;
};

// Own metadata (final link not followed), then the canonical path.
std::expected<ExistingPath, std::string> canonical_existing(const fs::path& candidate) {
  struct stat st {};
  // lstat also succeeds on a dangling link, which then fails in fs::canonical below. Both failures
  // go through the same message mapping.
  if (::lstat(candidate.c_str(), &st) != 0) return std::unexpected(map_access_io_error(last_os_error()));
  std::error_code ec;
  fs::path canonical = fs::canonical(candidate, ec);
  if (ec) return std::unexpected(map_access_io_error(ec));
  return ExistingPath{std::move(canonical), S_ISLNK(st.st_mode)};
}

std::expected<fs::path, std::string> regular_file_or_error(fs::path canonical) {
  std::error_code ec;
  // Existence alone is not enough: a directory passes canonical_existing and is turned down here.
  if (!fs::is_regular_file(canonical, ec)) return std::unexpected(std::string(kNotRegularFile));
  return canonical;
}

}  // namespace

void to_json(Json& j, const MediaBaseDirInfo& info) {
  j = Json::object();
  j["mediaBaseDir"] = info.media_base_dir;
  j["isCustom"] = info.is_custom;
  j["appDataRoot"] = info.app_data_root;
  j["unavailable"] = info.unavailable;
}

std::string path_to_user_string(const fs::path& path) {
  return utils::text::trim(utils::text::to_valid_utf8(path.native()));
}

fs::path audio_project_dir(const fs::path& base, std::string_view project_id) {
  return base / "projects" / fs::path(project_id);
}

std::expected<fs::path, std::string> media_project_dir(const fs::path& app_data_root, std::string_view project_id) {
  auto base = resolve_media_base(app_data_root);
  if (!base) return std::unexpected(base.error());
  return audio_project_dir(*base, project_id);
}

// A missing or unreadable file and a blank one both give the empty string, which
// resolve_media_base takes as the default.
std::string read_media_base_pref_raw(const fs::path& app_data_root) {
  auto text = utils::whole_file::read_utf8_file(app_data_root / kMediaBasePrefFile);
  return text ? utils::text::trim(*text) : std::string();
}

std::expected<fs::path, std::string> resolve_media_base(const fs::path& app_data_root) {
  std::string pref = read_media_base_pref_raw(app_data_root);
  // The default is returned as passed in, not canonicalised, so code that compares paths against
  // it must canonicalise it first.
  if (pref.empty()) return app_data_root;
  // A configured folder that is gone is an error, not a silent return to the default, so new media
  // do not end up in a different place unnoticed.
  if (!is_existing_dir(pref))
    return std::unexpected(fmt::format(
        "已配置的媒体基准目录不可用：{}。请在「偏好设置 → 内容库位置」重新选择，或恢复默认。", pref));
  std::error_code ec;
  fs::path canonical = fs::canonical(pref, ec);
  if (ec) return std::unexpected(fmt::format("无法解析媒体基准目录：{}", ec.message()));
  return canonical;
}

std::expected<void, std::string> write_media_base_pref(const fs::path& app_data_root, std::string_view folder) {
  std::string trimmed = utils::text::trim(folder);
  if (auto r = pref_file::ensure_prefs_dir(app_data_root); !r) return r;
  // A lone newline trims to empty on reading, which is how the default is stored.
  std::string content = "\n";
  if (!trimmed.empty()) {
    // The folder is checked and resolved before anything is written, so a refused folder leaves
    // the previous preference in place.
    if (!is_existing_dir(trimmed)) return std::unexpected(std::string("媒体基准目录不存在或不是文件夹。"));
    std::error_code ec;
    fs::path canonical = fs::canonical(trimmed, ec);
    if (ec) return std::unexpected(fmt::format("无法解析媒体基准目录：{}", ec.message()));
    content = path_to_user_string(canonical) + "\n";
  }
  if (auto w = utils::whole_file::replace_file(app_data_root / kMediaBasePrefFile, content); !w)
    return std::unexpected(fmt::format("无法写入媒体基准偏好：{}", w.error()));
  return {};
}

// A missing, blank or outdated entry simply means there is no extra root; callers get no error to
// handle.
std::optional<fs::path> read_relocate_allow_root(const fs::path& app_data_root) {
  auto text = utils::whole_file::read_utf8_file(app_data_root / kRelocateAllowFile);
  if (!text) return std::nullopt;
  fs::path dir = utils::text::trim(*text);
  if (dir.empty() || !is_existing_dir(dir)) return std::nullopt;
  return dir;
}

std::expected<void, std::string> write_relocate_allow_root(const fs::path& app_data_root,
                                                           const std::optional<fs::path>& dir) {
  if (auto r = pref_file::ensure_prefs_dir(app_data_root); !r) return r;
  fs::path target = app_data_root / kRelocateAllowFile;
  if (!dir) {
    std::error_code ec;
    // The error code keeps fs::remove from throwing, and its value is not looked at: clearing an
    // entry that does not exist succeeds.
    fs::remove(target, ec);
    return {};
  }
  std::error_code ec;
  // The target has to exist already, since fs::canonical fails on a missing path.
  fs::path canonical = fs::canonical(*dir, ec);
  if (ec) return std::unexpected(fmt::format("无法解析搬迁目标：{}", ec.message()));
  if (auto w = utils::whole_file::replace_file(target, path_to_user_string(canonical) + "\n"); !w)
    return std::unexpected(fmt::format("无法写入搬迁临时偏好：{}", w.error()));
  return {};
}

std::string map_access_io_error(const std::error_code& error) {
  std::string text = error.message();
  std::string lower = text;
  // Lowers ASCII letters only, for example 'A' (65) to 'a' (97), so the bytes of multi-byte UTF-8
  // characters stay intact. The markers below must therefore be written in lower case; the message
  // itself keeps the original text.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : char(c); });
  for (const char* marker : {"cloud", "offline", "0x8007016a"}) {
    if (lower.find(marker) != std::string::npos) return kCloudPlaceholder;
  }
  return fmt::format("无法解析音频文件路径: {}", text);
}

std::expected<fs::path, std::string> resolve_candidate_under_roots(const fs::path& app_data_root,
                                                                   const std::optional<fs::path>& media_base,
                                                                   const fs::path& candidate) {
  // Canonicalising first resolves ".." and links, so the root test sees where the file really is
  // and not how its path was spelled.
  auto existing = canonical_existing(candidate);
  if (!existing) return std::unexpected(existing.error());
  std::vector<fs::path> roots;
  // An unavailable media base is left out, while files under the data root or the relocation
  // folder can still be resolved.
  if (media_base) roots.push_back(*media_base);
  roots.push_back(app_data_root);
  if (auto allow = read_relocate_allow_root(app_data_root)) roots.push_back(*allow);
  bool inside = std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) {
    std::error_code ec;
    // Roots may themselves contain links, so they are canonicalised too; otherwise a component
    // comparison could miss. A root that cannot be resolved matches nothing.
    fs::path canonical_root = fs::canonical(root, ec);
    return !ec && remainder_under(existing->canonical, canonical_root).has_value();
  });
  if (inside) return regular_file_or_error(std::move(existing->canonical));
  return std::unexpected(std::string(existing->is_symlink ? kSymlinkOutsideRoots : kOutsideRoots));
}

std::expected<fs::path, std::string> resolve_audio_path(const fs::path& app_data_root, std::string_view stored) {
  std::string trimmed = utils::text::trim(stored);
  if (trimmed.empty()) return std::unexpected(std::string(kPathEmpty));
  auto base = resolve_media_base(app_data_root);
  std::optional<fs::path> media_base = base ? std::optional<fs::path>(*base) : std::nullopt;
  // Handled before the media base is required, so absolute paths under another root keep working
  // while the base is unavailable.
  if (is_absolute_text(trimmed)) return resolve_candidate_under_roots(app_data_root, media_base, trimmed);
  if (!media_base)
    return std::unexpected(fmt::format(
        "已配置的媒体基准目录不可用，无法解析相对路径：{}。请在「偏好设置 → 内容库位置」重新连接或恢复默认。",
        trimmed));
  // Text with a leading backslash is not absolute on POSIX and gets this far: "\projects/a.wav"
  // becomes "projects/a.wav" before it is joined to the base.
  std::string_view rest = trimmed;
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::vector<fs::path> candidates = {*media_base / rest};
  // While a relocation folder is set, a relative path may be found in either place. The media base
  // is tried first, and a second candidate with the same components is dropped.
  if (auto allow = read_relocate_allow_root(app_data_root)) {
    fs::path second = *allow / rest;
    if (!base::path_scope::same_components(second, candidates.front())) candidates.push_back(std::move(second));
  }
  // There is at least one candidate, so this initial value is always replaced. If all fail, the
  // caller gets the error of the last one tried.
  std::expected<fs::path, std::string> outcome;
  for (const auto& candidate : candidates) {
    outcome = resolve_candidate_under_roots(app_data_root, media_base, candidate);
    if (outcome) break;
  }
  return outcome;
}

std::expected<std::string, std::string> persist_audio_storage_path(const fs::path& base, const fs::path& medium) {
  std::error_code ec;
  // Both sides are canonicalised so that links cannot hide that the medium lies under the base.
  // With base "/m", "/m/projects/p1/a.wav" is stored as "projects/p1/a.wav", while "/other/a.wav"
  // stays absolute.
  fs::path canonical = fs::canonical(medium, ec);
  if (ec)
    return std::unexpected(fmt::format("无法规范化音频路径 ({}): {}", utils::text::to_valid_utf8(medium.native()),
                                       ec.message()));
  fs::path canonical_base = fs::canonical(base, ec);
  if (ec) return std::unexpected(fmt::format("无法规范化媒体基准目录: {}", ec.message()));
  auto rest = remainder_under(canonical, canonical_base);
  if (!rest) return path_to_user_string(canonical);
  std::string relative = utils::text::to_valid_utf8(rest->native());
  // Happens when the medium is the base directory itself, which leaves no remainder.
  if (relative.empty()) return std::unexpected(std::string("音频路径无效（相对段为空）"));
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return relative;
}

std::expected<fs::path, std::string> resolve_absolute_existing_for_relocate(std::string_view path) {
  std::string trimmed = utils::text::trim(path);
  // Relative or empty text is refused, so the result never depends on the working directory.
  if (!is_absolute_text(trimmed)) return std::unexpected(std::string("不是绝对路径"));
  auto existing = canonical_existing(trimmed);
  if (!existing) return std::unexpected(existing.error());
  return regular_file_or_error(std::move(existing->canonical));
}

MediaBaseDirInfo get_media_base_dir_info(const fs::path& app_data_root) {
  std::string pref = read_media_base_pref_raw(app_data_root);
  std::string root_text = path_to_user_string(app_data_root);
  auto base = resolve_media_base(app_data_root);
  // resolve_media_base fails only for a non-empty preference, so `is_custom` is true here. The raw
  // text is returned so that the user can see which folder is missing.
  if (!base) return {pref, true, root_text, true};
  return {path_to_user_string(*base), !pref.empty(), root_text, false};
}

}  // namespace kerno::storage::media_base::dir
