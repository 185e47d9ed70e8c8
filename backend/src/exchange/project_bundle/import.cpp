/*
 * Turns a project bundle into a new project with fresh ids. The manifest's version picks one of
 * two readers, and both produce the same ImportParts, so the later steps do not depend on the
 * version. Media and peaks are placed in a new folder first, then all rows are written in one
 * transaction, then missing durations are probed and the lexicon is merged. Until the commit, a
 * failure only has to remove the folder, which ProjectFolder does on destruction. After it, a stop
 * request or a failed lexicon merge must also delete the project row, and undo_committed handles
 * both.
 */
#include "exchange/project_bundle/import.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "audio/peaks/file_set.hpp"
#include "exchange/project_bundle/archive.hpp"
#include "exchange/project_bundle/lexicon.hpp"
#include "storage/file_name_unique.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/peak_paths.hpp"
#include "storage/queries.hpp"
#include "storage/segment_uid.hpp"
#include "storage/transaction.hpp"
#include "utils/stop_request.hpp"
#include "utils/text.hpp"
#include "utils/uuid.hpp"
#include "utils/whole_file.hpp"

namespace kerno::exchange::project_bundle {

namespace fs = std::filesystem;
using base::command_error::CommandError;
using storage::types::SegmentDto;

namespace {

// One file to be imported, from either bundle version.
struct ImportedBundleFile {
  // The id inside the bundle. It finds the segments and peak entries but does not become the id of
  // the new file row.
  std::string original_file_id;
  std::string name;
  std::string file_type;
  // The bare file name of the medium, used only for the extension of the stored copy.
  std::string audio_name;
  // The full name of the archive entry, such as audio/ID.wav.
  std::string audio_entry;
  std::vector<SegmentDto> segments;
  // Stays empty for version 1 bundles, and then place_peaks is not called.
  std::optional<std::string> peaks_dir;
  std::optional<double> duration_sec;
};

// The version-independent form of a bundle. The files keep the manifest's order, which decides how
// repeated names are matched to their renames.
struct ImportParts {
  std::string project_name;
  std::int64_t created_at_ms = 0;
  std::vector<ImportedBundleFile> files;
  std::vector<ProjectBundleEditLogEntry> edit_log;
};

// A file whose media now lie in the new project folder.
struct PlacedFile {
  // Points into ImportParts::files, so that vector must outlive the placed list and must not be
  // resized while the list is in use.
  const ImportedBundleFile* source;
  std::string id;
  // The form written to the database, as opposed to `audio`, which is the path used to open the
  // medium for probing.
  std::string stored_audio_path;
  fs::path audio;
};

bool blank(const std::string& s) { return utils::text::trim(s).empty(); }

// Zero, negative, infinite and NaN durations count as missing, so those files are probed like ones
// that carry no duration at all.
bool carries_duration(const ImportedBundleFile& file) {
  return file.duration_sec && std::isfinite(*file.duration_sec) && *file.duration_sec > 0;
}

// The part after the last slash: audio/a.wav gives a.wav. A path ending in a slash has no such
// part and gives nullopt, as does a name that is not valid UTF-8.
std::optional<std::string> valid_last_component(const std::string& path) {
  std::string last = fs::path(path).filename().string();
  if (last.empty() || utils::text::to_valid_utf8(last) != last) return std::nullopt;
  return last;
}

// Lets a missing medium be reported while the bundle is still being read, before any folder or row
// exists.
std::expected<void, CommandError> require_entry(const BundleArchive& archive, const std::string& name) {
  if (!archive.has_entry(name)) return std::unexpected(CommandError::bundle_missing_entry(name, kEntryNotFound));
  return {};
}

// Version 1 holds a single medium and keeps its segments at the top level of the document. Peaks,
// duration and edit log stay empty in the result.
std::expected<ImportParts, CommandError> parts_v1(const BundleArchive& archive, const ProjectBundleManifest& manifest) {
  if (!manifest.audio_file) return std::unexpected(CommandError::bundle_invalid_audio_name());
  auto last = valid_last_component(*manifest.audio_file);
  if (!last) return std::unexpected(CommandError::bundle_invalid_audio_name());
  // The manifest must give a bare file name. With sub/a.wav the last component is a.wav, the two
  // differ, and the bundle is refused.
  if (*last != *manifest.audio_file) return std::unexpected(CommandError::bundle_unsafe_audio_path());
  auto doc = read_zip_json<ProjectBundleDocument>(archive, "project.json");
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (doc->segments.size() > kMaxBundleSegments)
    return std::unexpected(CommandError::bundle_too_many_segments(kMaxBundleSegments));
  ImportedBundleFile file;
  // Version 1 has no file ids, so a fixed text fills the field. It is not a canonical UUID.
  file.original_file_id = "legacy";
  const std::string trimmed = utils::text::trim(doc->name);
  // The file takes the first usable name: the document's trimmed name, then the manifest's project
  // name as written, then the original project id.
  file.name = !trimmed.empty()                  ? trimmed
              : !blank(manifest.project.name) ? manifest.project.name
                                              : manifest.project.original_id;
  file.file_type = "paired";
  file.audio_name = *manifest.audio_file;
  file.audio_entry = "audio/" + *manifest.audio_file;
  if (auto r = require_entry(archive, file.audio_entry); !r) return std::unexpected(std::move(r.error()));
  file.segments = std::move(doc->segments);
  ImportParts parts;
  parts.project_name = doc->name;
  parts.created_at_ms = doc->created_at_ms;
  parts.files.push_back(std::move(file));
  return parts;
}

// The manifest decides which files exist; the document only supplies their segments, matched by
// original file id. A manifest file without a match is imported with no segments, and document
// files that the manifest does not list are ignored.
std::expected<ImportParts, CommandError> parts_v2(const BundleArchive& archive, const ProjectBundleManifest& manifest) {
  if (manifest.files.empty()) return std::unexpected(CommandError::bundle_no_exportable_audio());
  auto doc = read_zip_json<ProjectBundleDocument>(archive, "project.json");
  if (!doc) return std::unexpected(std::move(doc.error()));
  std::map<std::string, std::vector<SegmentDto>> segments_by_file;
  // If the document repeats an id, the later segments replace the earlier ones.
  for (auto& f : doc->files) segments_by_file[f.original_file_id] = std::move(f.segments);
  ImportParts parts;
  parts.project_name = doc->name;
  parts.created_at_ms = doc->created_at_ms;
  parts.edit_log = std::move(doc->edit_log);
  std::size_t total = 0;
  std::set<std::string> entries;
  for (const auto& element : manifest.files) {
    auto last = valid_last_component(element.audio_entry);
    if (!last) return std::unexpected(CommandError::bundle_invalid_audio_name());
    const std::string& entry = element.audio_entry;
    // An entry must begin with audio/, which is six characters long. Two dots in a row are refused
    // anywhere in the name, so audio/../x.wav fails and so does audio/a..b.wav.
    if (entry.size() < 6 || entry.find("..") != std::string::npos || !entry.starts_with("audio/"))
      return std::unexpected(CommandError::bundle_unsafe_audio_path());
    // An export gives every file an entry of its own; a medium named twice is a crafted bundle.
    if (!entries.insert(entry).second) return std::unexpected(CommandError::bundle_repeated_audio(entry));
    if (auto r = require_entry(archive, entry); !r) return std::unexpected(std::move(r.error()));
    std::vector<SegmentDto> segments;
    // The segments are moved out and an empty list stays behind, so if two manifest files share an
    // id, the first gets them all and the second none.
    if (auto it = segments_by_file.find(element.original_file_id); it != segments_by_file.end())
      segments = std::exchange(it->second, {});
    total += segments.size();
    // Checked as the sum grows, so reading stops at the file that crosses the limit. Only segments
    // matched to a manifest file are counted.
    if (total > kMaxBundleSegments) return std::unexpected(CommandError::bundle_too_many_segments(kMaxBundleSegments));
    parts.files.push_back({element.original_file_id, element.name, element.file_type, *last, entry,
                           std::move(segments), element.peaks_dir, element.duration_sec});
  }
  return parts;
}

// The new project's folder; removed with everything in it unless released.
class ProjectFolder {
 public:
  explicit ProjectFolder(fs::path path) : path_(std::move(path)) {}
  ProjectFolder(const ProjectFolder&) = delete;
  ProjectFolder& operator=(const ProjectFolder&) = delete;
  // Covers the early returns between creating the folder and writing the rows, none of which clean
  // up on their own.
  ~ProjectFolder() {
    if (!released_) remove();
  }
  const fs::path& path() const { return path_; }
  // Errors are swallowed because this also runs from the destructor, where there is no one to
  // report them to. It does not mark the folder as released.
  void remove() const {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Call this once rows refer to the media, or after the folder has been dealt with by hand; from
  // then on the destructor does nothing.
  void release() { released_ = true; }

 private:
  fs::path path_;
  bool released_ = false;
};

// The caller must have checked that peaks_dir is set. Text from the bundle is used only to look up
// entries, while the destination names are built from the new id.
std::expected<void, CommandError> place_peaks(const BundleArchive& archive, const ImportedBundleFile& file,
                                              const fs::path& peaks_folder, const std::string& new_id,
                                              WriteBudget& budget) {
  const std::string& dir = *file.peaks_dir;
  std::error_code ec;
  fs::create_directories(peaks_folder, ec);
  if (ec) return std::unexpected(CommandError::bundle_create_project_dir(ec.message()));
  for (int level = 0; level < storage::peak_paths::kPeakLevels; ++level) {
    const std::string entry = fmt::format("{}/{}_L{}.dat", dir, file.original_file_id, level);
    // Levels are optional one by one, so a gap does not stop the remaining levels.
    if (!archive.has_entry(entry)) continue;
    auto r = extract_zip_entry(archive, entry, storage::peak_paths::peak_file_path(peaks_folder, new_id, level), budget);
    if (!r) return std::unexpected(std::move(r.error()));
  }
  const std::string meta_entry = fmt::format("{}/{}.meta.json", dir, file.original_file_id);
  if (!archive.has_entry(meta_entry)) return {};
  // The metadata is read into memory because its text may have to change before it is stored, so
  // it has a size limit of its own. Its size is then taken from the shared budget by hand, before
  // anything is written.
  auto bytes = read_zip_bytes_within(archive, meta_entry, audio::peaks::kPeaksMetaLimit);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (auto taken = budget.take(bytes->size()); !taken) return taken;
  std::string text = utils::text::to_valid_utf8(*bytes);
  // Only an id that looks like one is rewritten; a short or common text would hit other fields.
  if (utils::uuid::is_canonical(file.original_file_id)) {
    // The search resumes after the inserted id, so replaced text is not scanned again.
    for (std::size_t at = text.find(file.original_file_id); at != std::string::npos;
         at = text.find(file.original_file_id, at + new_id.size()))
      text.replace(at, file.original_file_id.size(), new_id);
  }
  if (auto r = utils::whole_file::replace_file(storage::peak_paths::peak_meta_path(peaks_folder, new_id), text); !r)
    return std::unexpected(CommandError::bundle_write_audio(r.error()));
  return {};
}

// Every file's medium is its own entry (a manifest that names one twice is refused earlier).
std::expected<std::vector<PlacedFile>, CommandError> place_media(const BundleArchive& archive, const ImportParts& parts,
                                                                 const fs::path& base, const fs::path& folder,
                                                                 WriteBudget& budget) {
  // If this returns early, the media already placed are left for the caller's ProjectFolder to
  // remove.
  std::vector<PlacedFile> placed;
  for (const auto& file : parts.files) {
    // Checked once per file, so a stop request takes effect between media and not in the middle of
    // one.
    if (utils::stop_request::stop_requested()) return std::unexpected(import_interrupted());
    const std::string id = utils::uuid::new_v4();
    // Named by the new id plus the bundle's extension: Take.WAV is stored as ID.wav.
    const fs::path audio = folder / fmt::format("{}.{}", id, bundle_audio_extension(file.audio_name));
    if (auto r = extract_zip_entry(archive, file.audio_entry, audio, budget); !r)
      return std::unexpected(std::move(r.error()));
    auto stored = storage::media_base::dir::persist_audio_storage_path(base, audio);
    if (!stored) return std::unexpected(CommandError::import_project_bundle(stored.error()));
    if (file.peaks_dir) {
      if (auto r = place_peaks(archive, file, folder / "peaks", id, budget); !r)
        return std::unexpected(std::move(r.error()));
    }
    placed.push_back({&file, id, std::move(*stored), audio});
  }
  return placed;
}

// Accepts the three known types and maps anything else to paired, so an unfamiliar value does not
// fail the import.
std::string normalized_file_type(const std::string& type) {
  return type == "text" || type == "paired" || type == "audio_only" ? type : "paired";
}

// Present and not blank, untrimmed; NULL otherwise.
std::optional<std::string> non_blank(const std::optional<std::string>& value) {
  return value && !blank(*value) ? value : std::nullopt;
}

// Takes the segments by value because it sorts them, while the bundle's parts stay const.
std::expected<void, CommandError> insert_bundle_segments(storage::Connection& conn, const std::string& file_id,
                                                         std::vector<SegmentDto> segments) {
  // Positions are renumbered from zero after sorting, which closes gaps and separates duplicates:
  // idx values 5, 2, 2 become 2, 2, 5 and are stored as 0, 1, 2. The stable sort keeps the two
  // equal ones in bundle order.
  std::stable_sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) { return a.idx < b.idx; });
  auto insert = conn.prepare(
      "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail, kind, "
      "text_stage, finalize_via, annotation, frozen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
      "?14)");
  if (!insert) return std::unexpected(CommandError::db(insert.error().message));
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const SegmentDto& s = segments[i];
    // Blank values are normalized while binding: a blank kind or finalize_via becomes NULL, a
    // blank text stage gets the default, and a missing detail or annotation becomes an empty
    // string. Only the annotation is trimmed.
    auto b = insert->bind_all(file_id, storage::segment_uid::segment_uid_or_new(s.uid), static_cast<std::int64_t>(i),
                              s.start_sec, s.end_sec, s.text, s.confidence, s.low_confidence, s.detail.value_or(""),
                              non_blank(s.kind), blank(s.text_stage) ? std::string(storage::types::kDefaultTextStage) : s.text_stage,
                              non_blank(s.finalize_via), utils::text::trim(s.annotation.value_or("")), s.frozen);
    if (!b) return std::unexpected(CommandError::db(b.error().message));
    auto r = insert->step();
    // Reset before the result is examined, so the statement is ready for the next row's values;
    // the outcome of the step is already held in `r`.
    insert->reset();
    if (!r) return std::unexpected(CommandError::db(r.error().message));
  }
  return {};
}

// Only the last component goes into the log, not the folder. A name that is not valid UTF-8
// becomes "unknown", because it ends up in JSON text.
std::string source_zip_name(const fs::path& zip_path) {
  std::string last = zip_path.filename().string();
  return last.empty() || utils::text::to_valid_utf8(last) != last ? "unknown" : last;
}

// Writes the project, its files, their segments and the edit log in a single transaction. An error
// return comes before the commit, so a half-imported project is not committed.
std::expected<void, CommandError> write_rows(storage::Connection& conn, const std::string& project_id,
                                             const ProjectBundleManifest& manifest, const ImportParts& parts,
                                             const std::vector<PlacedFile>& placed, const BundleRenames& renames,
                                             const fs::path& zip_path) {
  const std::int64_t now = storage::queries::now_ms();
  std::string name = utils::text::trim(parts.project_name);
  if (name.empty()) name = utils::text::trim(manifest.project.name);
  // A creation time of zero or less is replaced by the import time. The files get the same
  // creation time as the project, while updated_at_ms is the moment of import for both.
  const std::int64_t created = parts.created_at_ms > 0 ? parts.created_at_ms : now;
  const auto& p = manifest.project;
  storage::transaction::Transaction tx(conn);
  if (auto r = tx.begin(); !r) return std::unexpected(CommandError::db(r.error().message));
  auto r = conn.execute(
      "INSERT INTO projects (id, name, created_at_ms, updated_at_ms, narrator, recorded_at, location, subject, "
      "transcriber) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      project_id, name, created, now, p.narrator, p.recorded_at, p.location, p.subject, p.transcriber);
  if (!r) return std::unexpected(CommandError::db(r.error().message));
  std::map<std::string, std::size_t> seen;  // occurrences of each bundle name so far
  for (const PlacedFile& file : placed) {
    // Repeated names are told apart by position. If the bundle holds A twice and the renames for A
    // are B and C, the first file becomes B and the second C; a third A would find no rename and
    // keep its name.
    const std::size_t occurrence = seen[file.source->name]++;
    // The key uses the bundle's original project id and the name exactly as written, so the map
    // must be built from the same untrimmed values.
    auto renamed = renames.find({p.original_id, file.source->name});
    const std::string& final_name = renamed != renames.end() && occurrence < renamed->second.size()
                                        ? renamed->second[occurrence]
                                        : file.source->name;
    // The query has no project filter, so a name must be free across the whole library. It runs on
    // the transaction's own connection and therefore also sees files inserted earlier in this
    // loop.
    auto taken = storage::file_name_unique::row_exists(conn, "SELECT 1 FROM files WHERE name = ?1", {final_name});
    if (!taken) return std::unexpected(CommandError::import_project_bundle(taken.error()));
    if (*taken)
      return std::unexpected(CommandError::import_project_bundle(
          fmt::format("文件名「{}」仍冲突，请先解决重名后再导入。", final_name)));
    auto f = conn.execute(
        "INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) VALUES (?1, "
        "?2, ?3, ?4, ?5, ?6, ?7)",
        file.id, project_id, final_name, normalized_file_type(file.source->file_type), file.stored_audio_path, created,
        now);
    if (!f) return std::unexpected(CommandError::db(f.error().message));
    if (auto s = insert_bundle_segments(conn, file.id, file.source->segments); !s) return s;
    if (file.source->duration_sec) {
      if (auto d = storage::queries::update_file_duration_sec(conn, file.id, *file.source->duration_sec); !d)
        return std::unexpected(CommandError::db(d.error()));
    }
  }
  const char* kInsertLog = "INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES (?1, ?2, ?3, ?4)";
  // Carried entries keep their original times and go in first, so the entry for the import itself
  // follows the history it continues.
  for (const auto& entry : parts.edit_log) {
    if (auto e = conn.execute(kInsertLog, project_id, entry.at_ms, entry.kind, entry.detail); !e)
      return std::unexpected(CommandError::db(e.error().message));
  }
  // Records where the project came from. The source's id and last update time are kept only here,
  // since the project row gets a new id and a new update time.
  SortedJson detail = {{"at_ms", now},
                       {"bundle_version", manifest.version},
                       {"file_count", placed.size()},
                       {"op", "import_project_bundle"},
                       {"source_project_id", p.original_id},
                       {"source_updated_at_ms", p.updated_at_ms},
                       {"source_zip", source_zip_name(zip_path)}};
  if (auto e = conn.execute(kInsertLog, project_id, now, "import_project_bundle", detail.dump()); !e)
    return std::unexpected(CommandError::db(e.error().message));
  if (auto c = tx.commit(); !c) return std::unexpected(CommandError::db(c.error().message));
  return {};
}

// Takes a committed import back; a failing deletion keeps the folder so no row loses its media.
void undo_committed(const DbState& state, const std::string& project_id, ProjectFolder& folder) {
  auto conn = storage::queries::open_db(state);
  // The row goes first and the media second. If the connection or the deletion fails, the folder
  // is released, so the project stays with its media.
  if (!conn || !(*conn)->execute("DELETE FROM projects WHERE id = ?1", project_id)) {
    folder.release();
    return;
  }
  // Removed explicitly and then released, so that the destructor does not delete a second time.
  folder.remove();
  folder.release();
}

// The order of the steps decides what a failure has to undo: the folder alone before write_rows
// succeeds, folder and row after it, and nothing once the folder is released.
std::expected<storage::types::ProjectDetail, CommandError> import_project_from_parts(
    const DbState& state, const fs::path& zip_path, const ProjectBundleManifest& manifest, const ImportParts& parts,
    const BundleArchive& archive, const BundleRenames& renames, WriteBudget& budget, MediumProbes& probes) {
  const std::string project_id = utils::uuid::new_v4();
  auto base = storage::media_base::dir::resolve_media_base(state.app_data_root);
  if (!base) return std::unexpected(CommandError::import_project_bundle(base.error()));
  const fs::path folder_path = storage::media_base::dir::audio_project_dir(*base, project_id);
  std::error_code ec;
  fs::create_directories(folder_path, ec);
  if (ec) return std::unexpected(CommandError::bundle_create_project_dir(ec.message()));
  // Takes charge only after the directory was created; from here on, a return without release
  // removes it.
  ProjectFolder folder(folder_path);

  auto placed = place_media(archive, parts, *base, folder.path(), budget);
  if (!placed) return std::unexpected(std::move(placed.error()));
  {
    // The inner scope gives up this connection before the probes, the lexicon merge and the undo,
    // which work from `state`.
    auto conn = storage::queries::open_db(state);
    if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
    if (auto r = write_rows(**conn, project_id, manifest, parts, *placed, renames, zip_path); !r)
      return std::unexpected(std::move(r.error()));
  }

  // A bundle from before durations were carried: probe the media, as a plain import does.
  for (const PlacedFile& file : *placed)
    if (!carries_duration(*file.source)) probes.settle_duration(state, file.id, file.audio);
  // The last point at which a stop request is honoured. The rows are already committed, so leaving
  // needs the full undo.
  if (utils::stop_request::stop_requested()) {
    undo_committed(state, project_id, folder);
    return std::unexpected(import_interrupted());
  }

  auto lexicon = read_zip_bytes(archive, "lexicon.json");
  // Starts out as success, and that is what remains when the bundle has no lexicon and the
  // manifest does not claim one.
  std::expected<void, CommandError> merged;
  if (lexicon) {
    merged = apply_embedded_lexicon(state, *lexicon);
  } else if (lexicon.error().kind() != CommandError::Kind::bundle_missing_entry || manifest.includes_lexicon) {
    merged = std::unexpected(std::move(lexicon.error()));
  }
  if (!merged) {
    undo_committed(state, project_id, folder);
    return std::unexpected(std::move(merged.error()));
  }
  // From here the import stands. An error while reading the project back is returned to the
  // caller, but the rows and media remain.
  folder.release();

  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
  auto detail = storage::queries::project_detail_inner(**conn, project_id, nullptr);
  if (!detail) return std::unexpected(CommandError::import_project_bundle(detail.error()));
  return std::move(*detail);
}

}  // namespace

// Opens the bundle, checks its kind and version, and hands the collected parts on. The budget and
// probes come by reference, so a caller can share one of each across several imports.
std::expected<storage::types::ProjectDetail, CommandError> import_project_bundle_from_path_with_renames(
    const DbState& state, const fs::path& zip_path, const BundleRenames& renames, WriteBudget& budget,
    MediumProbes& probes) {
  auto bundle = open_scanned_bundle<ProjectBundleManifest>(zip_path);
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  // The archive and manifest are borrowed from `bundle`, which therefore has to live until the
  // import returns.
  const BundleArchive* archive = &bundle->archive;
  const ProjectBundleManifest* manifest = &bundle->manifest;
  if (manifest->kind != kProjectBundleKind) return std::unexpected(CommandError::bundle_unsupported_kind());
  // Holds an empty success only until one of the readers assigns it; an unknown version returns
  // before it is used.
  std::expected<ImportParts, CommandError> parts;
  if (manifest->version == 1) {
    parts = parts_v1(*archive, *manifest);
  } else if (manifest->version == 2) {
    parts = parts_v2(*archive, *manifest);
  } else {
    return std::unexpected(CommandError::bundle_unsupported_version(manifest->version, kProjectBundleVersion));
  }
  // Up to here nothing has been written to disk or database, so a refused bundle needs no cleanup.
  if (!parts) return std::unexpected(std::move(parts.error()));
  return import_project_from_parts(state, zip_path, *manifest, *parts, *archive, renames, budget, probes);
}

// For callers that share a budget but not the probes; the probes last for this one import.
std::expected<storage::types::ProjectDetail, CommandError> import_project_bundle_from_path_with_renames(
    const DbState& state, const fs::path& zip_path, const BundleRenames& renames, WriteBudget& budget) {
  MediumProbes probes;
  return import_project_bundle_from_path_with_renames(state, zip_path, renames, budget, probes);
}

// For a single import: it starts with a fresh budget, so nothing written by other imports counts
// against it.
std::expected<storage::types::ProjectDetail, CommandError> import_project_bundle_from_path_with_renames(
    const DbState& state, const fs::path& zip_path, const BundleRenames& renames) {
  WriteBudget budget;
  return import_project_bundle_from_path_with_renames(state, zip_path, renames, budget);
}

}  // namespace kerno::exchange::project_bundle
