/*
 * Changes the folder that holds the library's media and moves the media along when there are any.
 * The order is fixed: check the target, move peaks and media while storing absolute paths, sweep
 * the old tree, write the preference, clear the allow root, then make the paths relative again.
 * Absolute paths do not depend on the preference, so rows already moved still name their files if
 * a later one fails. After a failed move the preference stays unchanged, and a second run can pick
 * up media that are already in place.
 */
#include "library/media_relocate.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "audio/playback/engine.hpp"
#include "base/blocking_task.hpp"
#include "base/desktop_log.hpp"
#include "base/path_scope.hpp"
#include "engine/warm.hpp"
#include "library/media_relink.hpp"
#include "platform/dialogs.hpp"
#include "storage/asset_scope.hpp"
#include "storage/import_provenance.hpp"
#include "storage/peak_paths.hpp"
#include "storage/queries.hpp"
#include "utils/text.hpp"

namespace kerno::library::media_relocate {

namespace fs = std::filesystem;
using storage::media_base::dir::MediaBaseDirInfo;
using base::path_scope::is_within;
using base::path_scope::same_components;

namespace {

constexpr const char* kMoveLabel = "搬迁失败";
constexpr const char* kTargetInsideLibrary =
    "所选文件夹位于当前媒体库的 projects 文件夹之内，不能作为媒体存放目录。请选择其他文件夹。";
constexpr const char* kLibraryInsideTarget =
    "当前媒体库位于所选文件夹的 projects 文件夹之内，不能搬迁到该位置。请选择其他文件夹。";
constexpr const char* kTargetHoldsPrivateData =
    "所选文件夹是根目录、密钥文件夹或包含数据库与密钥的文件夹，不能作为媒体存放目录。请选择其他文件夹。";
// The waits between attempts: up to three retries after the first try, 720 ms in all.
constexpr std::chrono::milliseconds kBusyRetryDelays[] = {std::chrono::milliseconds(120),
                                                          std::chrono::milliseconds(240),
                                                          std::chrono::milliseconds(360)};

void log_line(const DbState& state, const std::string& line) {
  base::desktop_log::append_desktop_log_line(state.app_data_root, line);
}

// A clock reading before the epoch is stored as 0, so times are never negative.
std::int64_t now_or_zero() { return std::max<std::int64_t>(storage::queries::now_ms(), 0); }

// Canonicalising fails for a path that does not exist; the lexical form can still be compared,
// with `/a/b/../c` becoming `/a/c`.
fs::path canonical_or_lexical(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path.lexically_normal() : canonical;
}

// Moving a library into one of its own project trees, or a project tree into the
// folder that would receive it, would move folders into themselves.
std::expected<void, std::string> check_nesting(const DbState& state, const fs::path& target) {
  // The tree under the data root is checked even when the current media base lies elsewhere. A
  // base that cannot be resolved adds no tree.
  std::vector<fs::path> trees = {canonical_or_lexical(state.app_data_root) / "projects"};
  auto current = storage::media_base::dir::resolve_media_base(state.app_data_root);
  if (current) trees.push_back(canonical_or_lexical(*current) / "projects");
  for (const auto& tree : trees)
    if (is_within(target, canonical_or_lexical(tree))) return std::unexpected(std::string(kTargetInsideLibrary));
  // With the library at `/m/projects/x` and the target `/m`, the move would write into
  // `/m/projects`, the folder around the library itself.
  if (current && is_within(canonical_or_lexical(*current), target / "projects"))
    return std::unexpected(std::string(kLibraryInsideTarget));
  // The media base is served to the page: never the key stores, nor a folder above the data
  // root (which holds the database and the key stores). The data root itself is the default.
  const fs::path root = canonical_or_lexical(state.app_data_root);
  // With the data root `/u/app`, the target `/u` is refused, while `/u/app` itself is let through
  // by the second test.
  const bool above_root = is_within(root, target) && !same_components(root, target);
  if (target == target.root_path() || above_root || is_within(target, root / "secrets"))
    return std::unexpected(std::string(kTargetHoldsPrivateData));
  return {};
}

std::expected<void, std::string> copy_medium(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  fs::create_directories(dst.parent_path(), ec);
  // The copy runs only if the parent folder is there, and it replaces a file left at the
  // destination by an earlier attempt.
  if (!ec) fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", kMoveLabel, ec.message()));
  return {};
}

// Places one medium (shared by every row of `rows`) in the destination layout of the
// first row and stores its absolute path on each row.
std::expected<void, std::string> relocate_medium(const DbState& state, storage::Connection& conn,
                                                 const std::vector<const ManagedMediaRow*>& rows,
                                                 const fs::path& dest_base) {
  // The rows share one stored path, so the medium is placed once. Handling each row by itself
  // would find the source gone after the first move.
  const ManagedMediaRow& lead = *rows.front();
  fs::path dest_dir = storage::media_base::dir::audio_project_dir(dest_base, lead.project_id);
  auto source = resolve_for_relocate(state, lead.file_id, lead.audio_path, dest_dir);
  if (!source) return std::unexpected(source.error());
  fs::path dest = dest_dir / dest_audio_leaf(lead.file_id, source->path);
  // A medium already in place must not be moved: move_path_once deletes an existing destination
  // file first, which here would be the medium itself.
  if (!paths_same_file(source->path, dest)) {
    // A user's own file outside the library stays where it is; the library gets a copy.
    auto placed = source->outside_roots ? copy_medium(source->path, dest) : move_path(source->path, dest);
    if (!placed) return placed;
  }
  // The path can be made canonical only once the file is in place, so the rows are written after
  // the move.
  auto stored = store_absolute_under_dest(dest);
  if (!stored) return std::unexpected(stored.error());
  for (const auto* row : rows) {
    auto written = conn.execute("UPDATE files SET audio_path = ?1, updated_at_ms = ?2 WHERE id = ?3", *stored,
                                now_or_zero(), row->file_id);
    if (!written) return std::unexpected(fmt::format("回写 audio_path 失败: {}", written.error().message));
  }
  return {};
}

// Rows grouped by their stored path, in the order of first appearance.
std::vector<std::vector<const ManagedMediaRow*>> group_by_stored_path(const std::vector<ManagedMediaRow>& rows) {
  std::vector<std::vector<const ManagedMediaRow*>> groups;
  std::unordered_map<std::string, std::size_t> index;
  for (const auto& row : rows) {
    // The index is the group count before the new group is added, so it names the group created on
    // the next line. Stored paths a, b, a give one group of rows 0 and 2 and one of row 1.
    auto [it, fresh] = index.try_emplace(utils::text::trim(row.audio_path), groups.size());
    if (fresh) groups.emplace_back();
    // The groups hold pointers into `rows`, which must outlive them and must not grow meanwhile.
    groups[it->second].push_back(&row);
  }
  return groups;
}

// Moves the folders left in the old projects tree into the new one; outcomes ignored.
std::expected<void, std::string> sweep_old_tree(const fs::path& source_base, const fs::path& dest_base) {
  fs::path old_projects = source_base / "projects";
  std::error_code ec;
  if (!fs::is_directory(old_projects, ec)) return {};
  // The folders are collected before the first move, so the directory does not change while it is
  // being read.
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(old_projects, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // symlink_status does not follow links, so a link to a folder is not taken for a project
    // folder and stays where it is.
    auto own = it->symlink_status(type_ec);
    if (!type_ec && fs::is_directory(own)) folders.push_back(it->path());
  }
  // A failure to read the old tree is reported and fails the relocation, unlike a failure to move
  // a single folder.
  if (ec) return std::unexpected(ec.message());
  for (const auto& folder : folders) {
    fs::path dest = dest_base / "projects" / folder.filename();
    if (!same_components(folder, dest)) (void)move_path(folder, dest);
  }
  return {};
}

// Steps that end in the failure exit: the preference stays, the allow root stays.
std::expected<void, std::string> relocate_library(const DbState& state, const fs::path& new_folder,
                                                  const fs::path& current) {
  std::error_code ec;
  fs::path dest = fs::canonical(new_folder, ec);
  if (ec) return std::unexpected(fmt::format("无法解析目标目录: {}", ec.message()));
  fs::path source = fs::canonical(current, ec);
  if (ec) return std::unexpected(fmt::format("无法解析源媒体基准: {}", ec.message()));
  // Moving to the same folder succeeds without touching a file; the caller still goes on to write
  // the preference.
  if (same_components(dest, source)) return {};
  // Written before the first file moves and cleared by apply_media_base_dir_change only after the
  // preference has been switched.
  if (auto r = storage::media_base::dir::write_relocate_allow_root(state.app_data_root, dest); !r) return r;
  auto rows = list_audio_rows(state);
  if (!rows) return std::unexpected(rows.error());
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());

  // Failures are collected, so one medium that cannot be moved does not keep the others from being
  // tried.
  std::vector<std::string> failures;
  for (const auto& group : group_by_stored_path(*rows)) {
    for (const auto* row : group) {
      // Peaks are named by file id, so they move for each row, even where several rows share one
      // medium.
      fs::path dest_peaks = storage::media_base::dir::audio_project_dir(dest, row->project_id) / "peaks";
      // Peaks may lie under the current base or under the data root, so both are tried.
      for (const fs::path& base : {source, state.app_data_root}) {
        fs::path from = storage::media_base::dir::audio_project_dir(base, row->project_id) / "peaks";
        if (!paths_same_file(from, dest_peaks)) move_peaks_for_file_best_effort(from, dest_peaks, row->file_id);
      }
    }
    if (auto r = relocate_medium(state, **conn, group, dest); !r) {
      for (const auto* row : group) {
        log_line(state, fmt::format("WARN media_base_relocate file={}: {}", row->file_id, r.error()));
        failures.push_back(r.error());
      }
    }
  }
  // Any failure ends here, before the sweep, so the remaining project folders stay in the old tree
  // and the base is not switched.
  if (!failures.empty()) {
    std::string joined;
    for (const auto& f : failures) joined += (joined.empty() ? "" : "；") + f;
    return std::unexpected(joined);
  }
  // What the rows did not account for is moved last; a folder that already exists in the new tree
  // is merged, not replaced.
  return sweep_old_tree(source, dest);
}

// Every stored path that resolves, again relative to the new folder where it lies under it.
void restore_relative_paths(const DbState& state, const fs::path& new_folder) {
  auto rows = list_audio_rows(state);
  if (!rows) return;
  auto conn = storage::queries::open_db(state);
  if (!conn) return;
  for (const auto& row : *rows) {
    // Resolving goes through the data root's media base, so this must run after the new preference
    // has been written.
    auto medium = storage::media_base::dir::resolve_audio_path(state.app_data_root, row.audio_path);
    if (!medium) continue;
    auto stored = storage::media_base::dir::persist_audio_storage_path(new_folder, *medium);
    // The medium itself has not changed, so updated_at_ms is left alone. If this fails, the row
    // keeps the path it had.
    if (stored) (void)(*conn)->execute("UPDATE files SET audio_path = ?1 WHERE id = ?2", *stored, row.file_id);
  }
}

std::optional<fs::path> pick_folder() {
  platform::dialogs::OpenDialogOptions options;
  options.title = kPickDialogTitle;
  options.directory = true;
  auto picked = platform::dialogs::show_open(options);
  // An empty selection means that the user cancelled, which is no error.
  if (picked.empty()) return std::nullopt;
  return picked.front();
}

}  // namespace

void to_json(Json& j, const MediaBaseManagedSummary& v) {
  j = Json::object();
  j["fileCount"] = v.file_count;
  j["projectCount"] = v.project_count;
  j["needsRelocate"] = v.needs_relocate;
}

void to_json(Json& j, const MediaBasePickPreview& v) {
  j = Json::object();
  j["path"] = v.path;
  j["summary"] = v.summary;
}

// Blank paths count as no medium. The texts are copied into the rows, so callers can run updates
// without this statement being open.
std::expected<std::vector<ManagedMediaRow>, std::string> list_audio_rows(const DbState& state) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto stmt =
      (*conn)->prepare("SELECT id, project_id, audio_path FROM files WHERE audio_path IS NOT NULL AND TRIM(audio_path) != ''");
  if (!stmt) return std::unexpected(stmt.error().message);
  std::vector<ManagedMediaRow> rows;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return rows;
    rows.push_back({stmt->get_text(0), stmt->get_text(1), stmt->get_text(2)});
  }
}

std::expected<MediaBaseManagedSummary, std::string> managed_media_summary(const DbState& state) {
  auto rows = list_audio_rows(state);
  if (!rows) return std::unexpected(rows.error());
  std::set<std::string> projects;
  for (const auto& row : *rows) projects.insert(row.project_id);
  // Rows are counted, not files on disk: three rows in two projects give 3, 2 and true, even if a
  // medium is missing.
  return MediaBaseManagedSummary{rows->size(), projects.size(), !rows->empty()};
}

// Only asks and counts; nothing is changed. A cancelled dialog is a success that holds no preview.
std::expected<std::optional<MediaBasePickPreview>, std::string> pick_media_base_dir_preview(const DbState& state) {
  auto folder = pick_folder();
  if (!folder) return std::nullopt;
  auto summary = managed_media_summary(state);
  if (!summary) return std::unexpected(summary.error());
  return MediaBasePickPreview{storage::media_base::dir::path_to_user_string(*folder), *summary};
}

std::expected<MediaBaseDirInfo, std::string> commit_media_base_dir_change_inner(const std::optional<std::string>& target,
                                                                               bool relocate, base::AppHandle& app,
                                                                               const DbState& state) {
  auto summary = managed_media_summary(state);
  if (!summary) return std::unexpected(summary.error());
  std::expected<MediaBaseDirInfo, std::string> result;
  // With no stored audio path there is nothing to move, so the preference is switched directly,
  // whatever `relocate` says.
  if (!summary->needs_relocate) {
    result = apply_media_base_dir_change(target, false, state);
  } else {
    // Switching only the preference would leave the media behind in the old folder, so the caller
    // must agree to the move.
    if (!relocate) return std::unexpected(std::string("库中已有媒体文件，必须搬迁到新位置，不能仅改路径。"));
    // Both refusals come before playback is stopped, so a rejected request does not interrupt it.
    if (engine::warm::TRANSCRIBE_IN_FLIGHT.load() != 0)
      return std::unexpected(std::string("正在转写，请结束后再搬迁媒体库。"));
    // Playback may hold a medium open, and the move could then fail because the file is busy.
    if (auto audio = app.try_state<audio::playback::engine::NativeAudioState>()) audio->stop_detached_for_relocate();
    result = apply_media_base_dir_change(target, true, state);
  }
  // The page gets access to the new folder only after the change has succeeded.
  if (result) storage::asset_scope::allow_media_base_directory(app, result->media_base_dir);
  return result;
}

std::expected<MediaBaseDirInfo, std::string> apply_media_base_dir_change(const std::optional<std::string>& target,
                                                                        bool move, const DbState& state) {
  const fs::path& root = state.app_data_root;
  // No target, or a blank one, means going back to the data root.
  std::string trimmed = utils::text::trim(target.value_or(""));
  std::error_code ec;
  if (!trimmed.empty() && !fs::is_directory(trimmed, ec))
    return std::unexpected(std::string("媒体基准目录不存在或不是文件夹。"));
  // check_nesting compares path components, so links and `..` must be resolved first.
  fs::path new_folder = fs::canonical(trimmed.empty() ? root : fs::path(trimmed), ec);
  if (ec) return std::unexpected(fmt::format("无法解析媒体基准目录：{}", ec.message()));
  if (auto r = check_nesting(state, new_folder); !r) return std::unexpected(r.error());

  if (move) {
    auto current = storage::media_base::dir::resolve_media_base(root);
    if (!current) {
      log_line(state, fmt::format("WARN media_base source unavailable, relinking best-effort: {}", current.error()));
      // The old media cannot be reached, so they cannot be moved. Rows found in the new folder are
      // relinked, and the switch goes on even if none are.
      media_relink::relink_from_missing_source(state, new_folder);
    } else if (auto r = relocate_library(state, new_folder, *current); !r) {
      log_line(state, fmt::format("WARN media_base_relocate failed: {}", r.error()));
      return std::unexpected(fmt::format("搬迁未完成（媒体基准未切换）：{}", r.error()));
    }
  }

  // An empty preference stands for the data root, so the default is not stored as a fixed path.
  std::string pref = trimmed.empty() ? std::string() : storage::media_base::dir::path_to_user_string(new_folder);
  // Written only after the move has succeeded: this is the point at which the library switches to
  // the new folder.
  if (auto r = storage::media_base::dir::write_media_base_pref(root, pref); !r) return std::unexpected(r.error());
  (void)storage::media_base::dir::write_relocate_allow_root(root, std::nullopt);
  restore_relative_paths(state, new_folder);

  // The base is resolved again instead of returning `new_folder`, so the answer shows what later
  // lookups will get.
  auto base = storage::media_base::dir::resolve_media_base(root);
  if (!base) return std::unexpected(base.error());
  return MediaBaseDirInfo{storage::media_base::dir::path_to_user_string(*base),
                          !storage::media_base::dir::read_media_base_pref_raw(root).empty(),
                          storage::media_base::dir::path_to_user_string(root), false};
}

std::expected<MediaBaseDirInfo, std::string> commit_media_base_dir_change(base::AppHandle& app, const DbState& state,
                                                                         const std::optional<std::string>& target,
                                                                         bool relocate) {
  // Moving a library can take long, so it runs as a blocking task. The captured references hold
  // because the result is taken here.
  auto r = base::blocking_task::run_blocking_task(
      app, [&] { return commit_media_base_dir_change_inner(target, relocate, app, state); });
  if (!r) return std::unexpected(fmt::format("搬迁任务失败: {}", r.error()));
  return std::move(*r);
}

std::expected<MediaBaseDirInfo, std::string> set_media_base_dir_pref(base::AppHandle& app, const DbState& state,
                                                                    const std::optional<std::string>& target) {
  // Never moves anything: once the library has a stored audio path, this call is refused.
  return commit_media_base_dir_change_inner(target, false, app, state);
}

std::expected<std::optional<MediaBaseDirInfo>, std::string> pick_media_base_dir(base::AppHandle& app,
                                                                               const DbState& state) {
  auto folder = pick_folder();
  if (!folder) return std::nullopt;
  // Picks and commits in one step without moving, so it succeeds only while no file has a stored
  // audio path.
  auto info = commit_media_base_dir_change_inner(storage::media_base::dir::path_to_user_string(*folder), false, app, state);
  if (!info) return std::unexpected(info.error());
  return *info;
}

std::expected<RelocateSource, std::string> resolve_for_relocate(const DbState& state, const std::string& file_id,
                                                                const std::string& audio_path,
                                                                const fs::path& dest_project_dir) {
  std::string trimmed = utils::text::trim(audio_path);
  // Three places are tried in order: the stored path as the library resolves it, an absolute path
  // outside the library, and the destination layout. The flag returned for the second makes
  // relocate_medium copy instead of move.
  auto resolved = storage::media_base::dir::resolve_audio_path(state.app_data_root, trimmed);
  if (resolved) return RelocateSource{std::move(*resolved), false};
  if (auto outside = storage::media_base::dir::resolve_absolute_existing_for_relocate(trimmed))
    return RelocateSource{std::move(*outside), true};
  // Finds a medium that an earlier run or the user has already put in place. The source is unknown
  // here, so the extension is taken from the stored path.
  fs::path placed = dest_project_dir / dest_audio_leaf(file_id, trimmed);
  std::error_code ec;
  if (fs::is_regular_file(placed, ec)) {
    fs::path canonical = fs::canonical(placed, ec);
    if (ec) return std::unexpected(fmt::format("无法规范化已在目标的音频（{}）：{}", file_id, ec.message()));
    return RelocateSource{std::move(canonical), false};
  }
  return std::unexpected(fmt::format("无法解析音频（{}）：{}（目标布局亦无匹配文件）", file_id, resolved.error()));
}

std::string dest_audio_leaf(const std::string& file_id, const fs::path& source) {
  // File id `f7` with source `take.mp3` gives `f7.mp3`; a source without an extension gives
  // `f7.dat`.
  return fmt::format("{}.{}", file_id, storage::import_provenance::import_file_extension(source.native()).value_or("dat"));
}

bool paths_same_file(const fs::path& a, const fs::path& b) {
  // Equal paths match even if nothing exists there. Different spellings, such as one through a
  // link, match only if both can be resolved.
  if (same_components(a, b)) return true;
  std::error_code ea, eb;
  fs::path ca = fs::canonical(a, ea), cb = fs::canonical(b, eb);
  return !ea && !eb && same_components(ca, cb);
}

bool is_sharing_violation(const std::error_code& error) {
  // The numbers mean errno values only in these two categories, so the category is tested along
  // with the value.
  bool os_code = (error.category() == std::generic_category() || error.category() == std::system_category()) &&
                 (error.value() == EBUSY || error.value() == ETXTBSY);
  if (os_code) return true;
  // Falls back to the message text, lowered in ASCII only, for systems that report a busy file
  // under another code.
  std::string text = error.message();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : char(c); });
  return text.find("being used by another process") != std::string::npos;
}

std::error_code copy_dir_recursive_io(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  fs::create_directories(dst, ec);
  if (ec) return ec;
  for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) {
    // The type is read without following links, so a link to a folder is not descended into and
    // cannot lead the copy in a circle.
    auto own = it->symlink_status(ec);
    if (ec) return ec;
    fs::path to = dst / it->path().filename();
    if (fs::is_directory(own)) {
      if (auto e = copy_dir_recursive_io(it->path(), to)) return e;
    } else if (fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec); ec) {
      return ec;
    }
  }
  // Holds the error that ended the directory loop, or none if each entry was copied.
  return ec;
}

std::error_code move_path_once(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  auto src_status = fs::status(src, ec);
  // A source that does not exist counts as done, so a retry passes over what an earlier attempt
  // has already moved.
  if (ec || !fs::exists(src_status)) return {};
  // Rename does not create folders, so the parent must exist first.
  fs::create_directories(dst.parent_path(), ec);
  if (ec) return ec;
  auto dst_status = fs::status(dst, ec);
  if (fs::is_regular_file(dst_status)) {
    if (fs::remove(dst, ec); ec) return ec;
  } else if (fs::is_directory(dst_status) && fs::is_directory(src_status)) {
    // Two folders are merged entry by entry: a file of the same name is replaced, and other files
    // in the destination stay. The entries are listed first because moving them changes the folder
    // being read.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) return ec;
    for (const auto& entry : entries)
      if (auto e = move_path_once(entry, dst / entry.filename())) return e;
    // Removes the source folder only if it is empty; a failure is ignored because the entries have
    // already been moved.
    fs::remove(src, ec);
    return {};
  } else if (fs::is_directory(dst_status)) {
    // Here a source that is not a folder replaces a folder, which is removed with all it holds.
    if (fs::remove_all(dst, ec); ec) return ec;
  }
  // Rename cannot cross file systems; the steps below then copy the source and delete it.
  fs::rename(src, dst, ec);
  if (!ec) return {};
  // `ec` is reused by the copy below, so the rename's own error is kept for the busy test.
  std::error_code rename_error = ec;
  if (fs::is_regular_file(src_status)) {
    // The source is deleted only after the copy has succeeded, so a failed copy does not lose the
    // medium.
    if (fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec); ec) return ec;
    fs::remove(src, ec);
    return ec;
  }
  // A busy folder is handed back to move_path, which waits and tries again, instead of copying a
  // tree that is in use.
  if (is_sharing_violation(rename_error)) return rename_error;
  if (auto e = copy_dir_recursive_io(src, dst)) return e;
  fs::remove_all(src, ec);
  return ec;
}

std::expected<void, std::string> move_path(const fs::path& src, const fs::path& dst) {
  std::error_code error = move_path_once(src, dst);
  // Tries at once and then after each delay, but only while the error says the file is busy;
  // another error, such as a full disk, ends the loop straight away.
  for (auto delay : kBusyRetryDelays) {
    if (!error || !is_sharing_violation(error)) break;
    std::this_thread::sleep_for(delay);
    error = move_path_once(src, dst);
  }
  if (!error) return {};
  if (is_sharing_violation(error))
    return std::unexpected(
        fmt::format("{}：文件被占用。请关闭当前打开的项目音频后重试（{}）", kMoveLabel, error.message()));
  return std::unexpected(fmt::format("{}: {}", kMoveLabel, error.message()));
}

std::expected<std::string, std::string> store_absolute_under_dest(const fs::path& path) {
  std::error_code ec;
  // Fails if the file is not there, so this is called only once the medium is in place.
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::unexpected(fmt::format("无法规范化搬迁后音频路径: {}", ec.message()));
  return storage::media_base::dir::path_to_user_string(canonical);
}

void move_peaks_for_file_best_effort(const fs::path& src_peaks, const fs::path& dst_peaks, const std::string& file_id) {
  namespace peak_paths = storage::peak_paths;
  std::error_code ec;
  // Checked before the destination is created, so a project without peaks does not get an empty
  // peaks folder from here.
  if (!fs::is_directory(src_peaks, ec)) return;
  fs::create_directories(dst_peaks, ec);
  if (ec) return;
  std::vector<std::pair<fs::path, fs::path>> files;
  for (int level = 0; level < peak_paths::kPeakLevels; ++level)
    files.emplace_back(peak_paths::peak_file_path(src_peaks, file_id, level), peak_paths::peak_file_path(dst_peaks, file_id, level));
  files.emplace_back(peak_paths::peak_meta_path(src_peaks, file_id), peak_paths::peak_meta_path(dst_peaks, file_id));
  // Levels that do not exist are skipped, and a failed move is dropped, so missing peaks do not
  // stop the medium from being moved.
  for (const auto& [from, to] : files)
    if (fs::is_regular_file(from, ec)) (void)move_path(from, to);
}

}  // namespace kerno::library::media_relocate
