/*
 * Compares the peak files and project folders on disk with the ids in the database, and reports or
 * deletes what no id claims. Both the inspection and the collection run in two passes: first the
 * scan folders of the known projects, judged against each project's file ids, then the folders of
 * unknown projects. The project ids read for the first pass are handed on to the second, so both
 * work from one list. A database read that fails ends the run with an error, while file system
 * errors during a walk only make the result smaller.
 */
#include "audio/peaks/gc.hpp"

#include <array>
#include <limits>
#include <map>
#include <optional>
#include <system_error>

#include "audio/peaks/file_set.hpp"
#include "base/path_scope.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/queries.hpp"
#include "storage/removal.hpp"
#include "utils/text.hpp"
#include "utils/uuid.hpp"

namespace kerno::audio::peaks::gc {

namespace fs = std::filesystem;
namespace peaks = audio::peaks;
using storage::peak_paths::remove_peaks_for_file;

namespace {

// Adds without wrapping: the sum stops at the largest value of T. The room left is compared in 64
// bits before the narrowing cast, so a 32-bit counter works with a 64-bit addend. With T of 32
// bits, a = 4294967290 and b = 10, the room is 5, so the result is 4294967295.
template <class T>
T saturating_add(T a, std::uint64_t b) {
  constexpr std::uint64_t top = std::numeric_limits<T>::max();
  return b > top - a ? static_cast<T>(top) : static_cast<T>(a + b);
}

// A name passes only when the conversion leaves it unchanged, which keeps altered names from being
// compared with database ids.
bool valid_utf8(const std::string& s) { return utils::text::to_valid_utf8(s) == s; }

// The file id of a set file's name, by the first suffix that matches; none for others.
std::optional<std::string> set_file_id(const std::string& name) {
  // The lock file belongs to the set too, so a lock left alone still makes its id appear.
  // Temporary names such as "x_L0.dat.tmp" end in none of these and are ignored.
  static const std::array<std::string, 6> kSuffixes{".meta.json", ".generating.lock", "_L0.dat",
                                                    "_L1.dat",    "_L2.dat",          "_L3.dat"};
  // "abc_L2.dat" gives "abc". The strict size comparison refuses a name that is nothing but a
  // suffix, so an empty id is not returned.
  for (const auto& suffix : kSuffixes)
    if (name.size() > suffix.size() && name.ends_with(suffix)) return name.substr(0, name.size() - suffix.size());
  return std::nullopt;
}

// Runs a query whose first column is an id, on a connection of its own; a null `arg` means there
// is nothing to bind. Any failing step discards the ids read so far: a partial set would make live
// files or projects look orphaned and get them deleted.
std::expected<IdSet, std::string> ids_of(const DbState& state, const char* sql, const std::string* arg) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto stmt = (*conn)->prepare(sql);
  if (!stmt) return std::unexpected(stmt.error().message);
  if (arg) {
    if (auto b = stmt->bind_all(*arg); !b) return std::unexpected(b.error().message);
  }
  IdSet ids;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    ids.insert(stmt->get_text(0));
  }
  return ids;
}

// A file that is missing or cannot be measured counts as 0, so sums over a set need no existence
// checks.
std::uint64_t length_of(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : static_cast<std::uint64_t>(n);
}

// Bytes of the six files of one set, measured before anything is deleted.
std::uint64_t set_bytes(const fs::path& folder, const std::string& id) {
  std::uint64_t total = 0;
  for (const auto& l : peaks::PEAK_LEVELS) total = saturating_add(total, length_of(storage::peak_paths::peak_file_path(folder, id, l.level)));
  total = saturating_add(total, length_of(storage::peak_paths::peak_meta_path(folder, id)));
  return saturating_add(total, length_of(storage::peak_paths::peak_lock_path(folder, id)));
}

}  // namespace

// Calls `visit` (scan folder, active file ids of its project) for every scan folder of
// every project; a failing read of file ids ends the walk with its text.
template <class Visit>
std::expected<IdSet, std::string> for_each_scan_folder(const DbState& state, Visit visit) {
  // On success the project ids go back to the caller, who needs them to find orphaned project
  // folders. On an error the visits already made stay made, so deletions in earlier projects are
  // not undone.
  auto projects = list_project_ids(state);
  if (!projects) return std::unexpected(projects.error());
  for (const auto& project_id : *projects) {
    // Read once per project and used for all its folders; a failure here stops before any folder
    // of this project is visited.
    auto active = active_file_ids(state, project_id);
    if (!active) return std::unexpected(active.error());
    for (const auto& dir : project_dirs_for_peaks_scan(state, project_id)) visit(dir, *active);
  }
  return projects;
}

void to_json(Json& j, const WaveformPeaksCacheInfo& v) {
  j = Json{{"projects_root", v.projects_root},
           {"total_bytes", v.total_bytes},
           {"orphan_bytes", v.orphan_bytes},
           {"orphan_file_sets", v.orphan_file_sets},
           {"orphan_project_dirs", v.orphan_project_dirs}};
}
void to_json(Json& j, const WaveformPeaksGcReport& v) {
  j = Json{{"removed_file_sets", v.removed_file_sets},
           {"removed_project_dirs", v.removed_project_dirs},
           {"freed_bytes", v.freed_bytes}};
}
void to_json(Json& j, const ClearOrphanWaveformPeaksResult& v) { j = Json{{"cache", v.cache}, {"gc", v.gc}}; }

std::expected<IdSet, std::string> list_project_ids(const DbState& state) {
  return ids_of(state, "SELECT id FROM projects", nullptr);
}

std::expected<IdSet, std::string> active_file_ids(const DbState& state, const std::string& project_id) {
  return ids_of(state, "SELECT id FROM files WHERE project_id = ?1", &project_id);
}

std::vector<fs::path> project_dirs_for_peaks_scan(const DbState& state, const std::string& project_id) {
  fs::path legacy = storage::media_base::dir::audio_project_dir(state.app_data_root, project_id);
  // Without a media folder the legacy one takes its place as the first entry, so the list has one
  // or two folders and is not empty.
  auto media = storage::media_base::dir::media_project_dir(state.app_data_root, project_id);
  std::vector<fs::path> dirs{media ? *media : legacy};
  // Listing the same folder twice would count its bytes and orphans twice.
  if (!base::path_scope::same_components(dirs.front(), legacy)) dirs.push_back(legacy);
  return dirs;
}

// Works in two steps, because a set is spread over several files: sizes are first summed per id,
// then each id is judged once. A missing "peaks" folder sets `ec` at once and gives a usage of
// zeros.
PeaksUsage peaks_usage_for_project(const fs::path& project_dir, const IdSet& active_ids) {
  PeaksUsage usage;
  std::map<std::string, std::uint64_t> per_id;
  std::error_code ec;
  for (fs::directory_iterator it(project_dir / "peaks", ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from `ec`, so that one unreadable entry is skipped instead of ending the walk.
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec)) continue;
    std::string name = it->path().filename().string();
    if (!valid_utf8(name)) continue;
    auto id = set_file_id(name);
    if (!id) continue;
    std::uint64_t size = length_of(it->path());
    usage.total_bytes = saturating_add(usage.total_bytes, size);
    // A new id starts at 0. Files of 10, 20 and 30 bytes with the same id become one entry of 60,
    // and so one orphan set if the id is not active.
    per_id[*id] = saturating_add(per_id[*id], size);
  }
  for (const auto& [id, bytes] : per_id) {
    if (active_ids.contains(id)) continue;
    usage.orphan_bytes = saturating_add(usage.orphan_bytes, bytes);
    usage.orphan_ids.insert(id);
  }
  return usage;
}

std::vector<fs::path> orphan_project_dirs(const fs::path& app_data_root, const IdSet& project_ids) {
  std::vector<fs::path> out;
  // An empty table more likely means a database that failed to open than a library
  // without projects: nothing is orphaned then.
  if (project_ids.empty()) return out;
  std::error_code ec;
  for (fs::directory_iterator it(app_data_root / "projects", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_directory(entry_ec)) continue;
    std::string name = it->path().filename().string();
    // Folders with other names are left alone, since only a canonical UUID can be taken for a
    // project folder whose row is gone.
    if (!valid_utf8(name) || !utils::uuid::is_canonical(name) || project_ids.contains(name)) continue;
    out.push_back(it->path());
  }
  return out;
}

// Looks at the entry itself, not at a link's target, so a link adds 0 and the recursion cannot
// leave the tree or circle through links.
std::uint64_t dir_size_bytes(const fs::path& path) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (ec || fs::is_symlink(st)) return 0;
  if (!fs::is_directory(st)) return length_of(path);
  std::uint64_t total = 0;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    total = saturating_add(total, dir_size_bytes(it->path()));
  return total;
}

// Changes nothing on disk. For known projects only peak set files are counted, but an orphaned
// project folder adds its whole tree to both the total and the orphan bytes. Sets are counted per
// folder, so an orphan id present in both the media and the legacy folder counts as two.
std::expected<WaveformPeaksCacheInfo, std::string> inspect_waveform_peaks_cache(const DbState& state) {
  WaveformPeaksCacheInfo info;
  auto projects = for_each_scan_folder(state, [&](const fs::path& dir, const IdSet& active) {
    auto usage = peaks_usage_for_project(dir, active);
    info.total_bytes = saturating_add(info.total_bytes, usage.total_bytes);
    info.orphan_bytes = saturating_add(info.orphan_bytes, usage.orphan_bytes);
    info.orphan_file_sets = saturating_add(info.orphan_file_sets, usage.orphan_ids.size());
  });
  if (!projects) return std::unexpected(projects.error());
  for (const auto& dir : orphan_project_dirs(state.app_data_root, *projects)) {
    std::uint64_t bytes = dir_size_bytes(dir);
    info.total_bytes = saturating_add(info.total_bytes, bytes);
    info.orphan_bytes = saturating_add(info.orphan_bytes, bytes);
    info.orphan_project_dirs = saturating_add(info.orphan_project_dirs, 1);
  }
  // A path may hold bytes that are not UTF-8, so it is converted before it leaves as text.
  info.projects_root = utils::text::to_valid_utf8((state.app_data_root / "projects").string());
  return info;
}

// Deletes what the inspection would count as orphaned, using the same helpers, so the two must
// keep the same rules for what an orphan is.
std::expected<WaveformPeaksGcReport, std::string> gc_orphan_waveform_peaks(const DbState& state) {
  WaveformPeaksGcReport report;
  auto projects = for_each_scan_folder(state, [&](const fs::path& dir, const IdSet& active) {
    fs::path folder = dir / "peaks";
    // The loop keeps the temporary usage alive through its member, and the folder walk has ended
    // before the first removal, so nothing is deleted under an open iterator.
    for (const auto& id : peaks_usage_for_project(dir, active).orphan_ids) {
      std::uint64_t bytes = set_bytes(folder, id);
      remove_peaks_for_file(folder, id);
      report.freed_bytes = saturating_add(report.freed_bytes, bytes);
      report.removed_file_sets = saturating_add(report.removed_file_sets, 1);
    }
  });
  if (!projects) return std::unexpected(projects.error());
  for (const auto& dir : orphan_project_dirs(state.app_data_root, *projects)) {
    // A link is never removed (its target may already be gone, which the removal would
    // take for success).
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(dir, ec))) continue;
    // Has to come before the removal, after which there is nothing left to measure.
    std::uint64_t bytes = dir_size_bytes(dir);
    // A folder that could not be removed is not counted, and the run goes on with the next one.
    if (!storage::removal::remove_project_storage_dir(state.app_data_root, dir.filename().string())) continue;
    report.removed_project_dirs = saturating_add(report.removed_project_dirs, 1);
    report.freed_bytes = saturating_add(report.freed_bytes, bytes);
  }
  return report;
}

std::expected<WaveformPeaksCacheInfo, std::string> waveform_peaks_cache_info(const DbState& state) {
  return inspect_waveform_peaks_cache(state);
}

// Collects first and inspects afterwards, so `cache` describes the state after the cleanup. If the
// inspection fails, the caller gets only its error although the deletions have taken place.
std::expected<ClearOrphanWaveformPeaksResult, std::string> clear_orphan_waveform_peaks_cache(const DbState& state) {
  auto gc = gc_orphan_waveform_peaks(state);
  if (!gc) return std::unexpected(gc.error());
  auto cache = inspect_waveform_peaks_cache(state);
  if (!cache) return std::unexpected(cache.error());
  return ClearOrphanWaveformPeaksResult{*cache, *gc};
}

}  // namespace kerno::audio::peaks::gc
