/*
 * Gathers a project's rows, media, peak levels, segments and edit log and writes them as one zip
 * archive that the importer can read back. Everything that comes only from the database is loaded
 * before the archive writer is created, so a failed query leaves no partial archive. Each file
 * with a readable medium then adds its audio, its peaks and its segments, while a manifest and a
 * document grow in step. Both are serialized after the loop, when the final list of files is
 * known. The target name appears only through the writer's commit, which is the last step that can
 * fail.
 */
#include "exchange/project_bundle/export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "exchange/project_bundle/format.hpp"
#include "exchange/project_bundle/lexicon.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/peak_paths.hpp"
#include "storage/project_metadata_cmd.hpp"
#include "storage/queries.hpp"
#include "utils/zip_archive.hpp"
#include "utils/zip_entry_compression.hpp"

namespace kerno::exchange::project_bundle {

namespace fs = std::filesystem;
namespace zip = utils::zip;
using base::command_error::CommandError;
using storage::project_metadata_cmd::normalize_optional_text;

namespace {

// One row of the files table that has audio. The path is the stored text, which resolve_medium
// still has to turn into a file on disk.
struct FileRow {
  std::string id;
  std::string name;
  std::string file_type;
  std::string audio_path;
  std::optional<double> duration_sec;
};

// What load_project returns. The files keep the query's order, and that order carries through to
// the manifest.
struct ProjectRows {
  ProjectBundleProjectMeta meta;
  std::vector<FileRow> files;
};

// Whether the file can be opened for reading now; the writer reads it when it commits.
std::optional<std::string> unreadable(const fs::path& path) {
  // The result reads the other way round from a success flag: a value is the system's error text,
  // and nullopt means the open succeeded. The descriptor is closed at once, so this is a probe and
  // holds nothing for the later read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string(std::strerror(errno));
  ::close(fd);
  return std::nullopt;
}

// Reads the project row and its files over one connection. Optional metadata passes through
// normalize_optional_text, and the first database error ends the load without a partial result.
std::expected<ProjectRows, CommandError> load_project(const DbState& state, const std::string& project_id) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
  auto row = storage::queries::first_row(**conn,
                              "SELECT name, created_at_ms, updated_at_ms, narrator, recorded_at, location, subject, "
                              "transcriber FROM projects WHERE id = ?1",
                              project_id);
  if (!row) return std::unexpected(CommandError::db(row.error()));
  ProjectRows out;
  out.meta = ProjectBundleProjectMeta{
      .original_id = project_id,
      .name = row->get_text(0),
      .created_at_ms = row->get_int64(1),
      .updated_at_ms = row->get_int64(2),
      .narrator = normalize_optional_text(row->get_optional_text(3)),
      .recorded_at = normalize_optional_text(row->get_optional_text(4)),
      .location = normalize_optional_text(row->get_optional_text(5)),
      .subject = normalize_optional_text(row->get_optional_text(6)),
      .transcriber = normalize_optional_text(row->get_optional_text(7)),
  };
  // Files whose audio path is NULL or only spaces are left out here, so a project made only of
  // such files yields an empty list. The id breaks ties between equal creation times and keeps the
  // order stable. The importer assigns new names to repeated file names by position, so this order
  // matters.
  auto files = (*conn)->prepare(
      "SELECT id, name, file_type, audio_path, duration_sec FROM files WHERE project_id = ?1 AND audio_path IS NOT NULL "
      "AND TRIM(audio_path) != '' ORDER BY created_at_ms ASC, id ASC");
  if (!files) return std::unexpected(CommandError::db(files.error().message));
  if (auto b = files->bind_all(project_id); !b) return std::unexpected(CommandError::db(b.error().message));
  for (;;) {
    auto step = files->step();
    if (!step) return std::unexpected(CommandError::db(step.error().message));
    if (!*step) break;
    out.files.push_back({files->get_text(0), files->get_text(1), files->get_text(2), files->get_text(3),
                         files->get_optional_double(4)});
  }
  return out;
}

// Entries come in id order, not by time. The importer inserts them in the order it finds them, so
// the sequence survives a round trip even when two entries share a timestamp.
std::expected<std::vector<ProjectBundleEditLogEntry>, CommandError> load_edit_log(const DbState& state,
                                                                                  const std::string& project_id) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
  auto stmt = (*conn)->prepare("SELECT at_ms, kind, detail FROM edit_log WHERE project_id = ?1 ORDER BY id ASC");
  if (!stmt) return std::unexpected(CommandError::db(stmt.error().message));
  if (auto b = stmt->bind_all(project_id); !b) return std::unexpected(CommandError::db(b.error().message));
  std::vector<ProjectBundleEditLogEntry> out;
  for (;;) {
    auto step = stmt->step();
    if (!step) return std::unexpected(CommandError::db(step.error().message));
    if (!*step) return out;
    out.push_back({stmt->get_int64(0), stmt->get_text(1), stmt->get_text(2)});
  }
}

// Used for each file whose segments are not supplied by the caller. Only the segments of the file
// detail are kept.
std::expected<std::vector<storage::types::SegmentDto>, CommandError> load_segments_from_db(const DbState& state,
                                                                                  const std::string& file_id) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
  auto detail = storage::queries::file_detail_from_conn(**conn, file_id);
  if (!detail) return std::unexpected(CommandError::db(detail.error()));
  return std::move(detail->segments);
}

// Three outcomes: nullopt when no lexicon was asked for, text when it was, and an error when it
// could not be read. The optional is therefore filled exactly when `include` is true, which keeps
// the manifest's flag and the archive's entry in agreement.
std::expected<std::optional<std::string>, CommandError> lexicon_bytes(const DbState& state, bool include) {
  if (!include) return std::nullopt;
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
  auto text = bundle_lexicon_json(**conn, "project-bundle");
  if (!text) return std::unexpected(CommandError::export_project_bundle(text.error()));
  return std::move(*text);
}

// The second lookup runs only when the first finds nothing. An empty result makes the export skip
// the file instead of failing.
std::optional<fs::path> resolve_medium(const DbState& state, const std::string& stored) {
  if (auto p = storage::media_base::dir::resolve_audio_path(state.app_data_root, stored)) return *p;
  if (auto p = storage::media_base::dir::resolve_absolute_existing_for_relocate(stored)) return *p;
  return std::nullopt;
}

// Adds the file's peak level files and metadata under `prefix`; true when any was added.
std::expected<bool, CommandError> write_peaks_into_zip(zip::ArchiveWriter& writer, const fs::path& folder,
                                                       const std::string& file_id, const std::string& prefix) {
  bool wrote = false;
  // A source that is absent or not a regular file counts as success and leaves `wrote` alone,
  // since peak levels are optional. One that exists but cannot be opened ends the export.
  auto add = [&](const fs::path& source, const std::string& entry) -> std::expected<void, CommandError> {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return {};
    if (auto err = unreadable(source)) return std::unexpected(CommandError::bundle_read_audio(*err));
    if (auto r = writer.add_file(entry, source, zip::compression_for_file(source)); !r)
      return std::unexpected(CommandError::bundle_finish(r.error().detail));
    wrote = true;
    return {};
  };
  // Entry names repeat the file id, as in peaks/ID/ID_L0.dat. The importer rebuilds the same names
  // from the manifest's peaks folder and original file id, so both sides must change together.
  for (int level = 0; level < storage::peak_paths::kPeakLevels; ++level) {
    auto r = add(storage::peak_paths::peak_file_path(folder, file_id, level),
                 fmt::format("{}/{}_L{}.dat", prefix, file_id, level));
    if (!r) return std::unexpected(std::move(r.error()));
  }
  auto r = add(storage::peak_paths::peak_meta_path(folder, file_id), fmt::format("{}/{}.meta.json", prefix, file_id));
  if (!r) return std::unexpected(std::move(r.error()));
  return wrote;
}

}  // namespace

// Only a target that already exists gets an error of its own. Other kinds keep the writer's detail
// text.
CommandError bundle_commit_error(const zip::Error& error) {
  return error.kind == zip::ErrorKind::target_exists ? CommandError::target_file_exists()
                                                     : CommandError::bundle_finish(error.detail);
}

// Works on a copy of the path and replaces only the last extension: bundle.zip with "zip.part"
// gives bundle.zip.part, and with "library-staging" it gives bundle.library-staging. The result
// stays in the target's folder.
fs::path beside_target(const fs::path& target, const char* extension) {
  return fs::path(target).replace_extension(extension);
}

std::expected<std::string, CommandError> export_project_bundle_to_path(const DbState& state,
                                                                       const std::string& project_id,
                                                                       const std::string& file_id,
                                                                       const fs::path& target,
                                                                       std::vector<storage::types::SegmentDto> segments,
                                                                       bool include_lexicon) {
  std::error_code ec;
  // An early refusal that saves the work of building an archive. The target can still appear
  // during the export, so the commit's target_exists error is handled as well.
  if (fs::exists(target, ec)) return std::unexpected(CommandError::target_file_exists());
  auto project = load_project(state, project_id);
  if (!project) return std::unexpected(std::move(project.error()));
  if (project->files.empty()) return std::unexpected(CommandError::bundle_no_exportable_audio());
  auto edit_log = load_edit_log(state, project_id);
  if (!edit_log) return std::unexpected(std::move(edit_log.error()));
  auto lexicon = lexicon_bytes(state, include_lexicon);
  if (!lexicon) return std::unexpected(std::move(lexicon.error()));

  // Up to the commit, the work goes to a sibling file such as bundle.zip.part, not to the target
  // name.
  auto writer = zip::ArchiveWriter::create(target, beside_target(target, "zip.part"));
  if (!writer) return std::unexpected(CommandError::bundle_create(writer.error().detail));

  const fs::path primary_peaks = storage::peak_paths::project_peaks_dir(state, project_id);
  // A second place to look for peaks, tried only for files that have none in the primary folder.
  const fs::path older_peaks = state.app_data_root / "projects" / project_id / "peaks";
  ProjectBundleManifest manifest;
  manifest.kind = kProjectBundleKind;
  manifest.version = kProjectBundleVersion;
  ProjectBundleDocument document;
  std::size_t segment_total = 0;
  for (const FileRow& file : project->files) {
    auto medium = resolve_medium(state, file.audio_path);
    // A missing or unreadable medium drops this file from the bundle, with its peaks and segments,
    // and the export goes on. With three files and one lost medium, the bundle holds two.
    if (!medium || unreadable(*medium)) continue;
    // The entry is named by file id, so two files with the same display name do not collide. The
    // importer requires the audio/ prefix and refuses an entry listed twice.
    const std::string audio_entry = fmt::format("audio/{}.{}", file.id, bundle_audio_extension(medium->filename()));
    if (auto r = writer->add_file(audio_entry, *medium, zip::compression_for_file(*medium)); !r)
      return std::unexpected(CommandError::bundle_finish(r.error().detail));

    const std::string prefix = fmt::format("peaks/{}", file.id);
    auto wrote = write_peaks_into_zip(*writer, primary_peaks, file.id, prefix);
    if (!wrote) return std::unexpected(std::move(wrote.error()));
    // Reaching the second pass means nothing was added under this prefix, so it cannot repeat an
    // entry name. If either folder is missing, equivalent gives false and the older folder is
    // still tried; the test only avoids scanning one folder twice.
    if (!*wrote && !fs::equivalent(primary_peaks, older_peaks, ec)) {
      wrote = write_peaks_into_zip(*writer, older_peaks, file.id, prefix);
      if (!wrote) return std::unexpected(std::move(wrote.error()));
    }

    std::vector<storage::types::SegmentDto> file_segments;
    // The caller's segments replace the stored ones for this one file, even when they are empty.
    // If the file was skipped above or has no audio, they go unused.
    if (!file_id.empty() && file_id == file.id) {
      file_segments = segments;
    } else {
      auto stored = load_segments_from_db(state, file.id);
      if (!stored) return std::unexpected(std::move(stored.error()));
      file_segments = std::move(*stored);
    }
    segment_total += file_segments.size();
    // The limit covers the whole bundle, not each file, and a total equal to it still passes. The
    // importer applies the same constant.
    if (segment_total > kMaxBundleSegments)
      return std::unexpected(CommandError::bundle_too_many_segments(kMaxBundleSegments));

    // The peaks folder is recorded only when at least one peak file went in, so the importer does
    // not look for peaks that were never written.
    manifest.files.push_back({file.id, file.name, file.file_type, audio_entry,
                              *wrote ? std::optional<std::string>(prefix) : std::nullopt, file.duration_sec});
    document.files.push_back({file.id, file.name, file.file_type, std::move(file_segments)});
  }
  // Differs from the earlier check on the rows: here there were files with audio paths, but no
  // medium could be found and opened.
  if (manifest.files.empty()) return std::unexpected(CommandError::bundle_no_exportable_audio());

  manifest.exported_at_ms = storage::queries::now_ms();
  manifest.project = project->meta;
  // The importer treats a missing lexicon entry as an error once this flag is set.
  manifest.includes_lexicon = include_lexicon;
  document.name = project->meta.name;
  document.created_at_ms = project->meta.created_at_ms;
  document.updated_at_ms = project->meta.updated_at_ms;
  document.edit_log = std::move(*edit_log);

  auto manifest_text = pretty_json(manifest);
  if (!manifest_text) return std::unexpected(CommandError::bundle_serialize_manifest(manifest_text.error()));
  if (auto r = writer->add_bytes("manifest.json", std::move(*manifest_text)); !r)
    return std::unexpected(CommandError::bundle_finish(r.error().detail));
  auto document_text = pretty_json(document);
  if (!document_text) return std::unexpected(CommandError::bundle_serialize_project(document_text.error()));
  if (auto r = writer->add_bytes("project.json", std::move(*document_text)); !r)
    return std::unexpected(CommandError::bundle_finish(r.error().detail));
  // The outer value was checked for errors before the writer was created; this tests the inner
  // optional, which is empty when no lexicon was requested.
  if (*lexicon) {
    if (auto r = writer->add_bytes("lexicon.json", std::move(**lexicon)); !r)
      return std::unexpected(CommandError::bundle_finish(r.error().detail));
  }
  // Media and peaks are read now, so a source that vanished since its probe surfaces here as a
  // failed export.
  if (auto r = writer->commit(); !r) return std::unexpected(bundle_commit_error(r.error()));
  return storage::media_base::dir::path_to_user_string(target);
}

}  // namespace kerno::exchange::project_bundle
