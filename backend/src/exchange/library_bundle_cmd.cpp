/*
 * Packs the whole library into one zip of nested project zips and reads such a zip back. Export
 * lists the projects, writes each one as a project bundle into a staging folder, then stores those
 * with a manifest and the lexicon in the outer archive. Import walks the manifest, extracts each
 * nested zip to staging and passes it to the project importer, and merges the lexicon last. The
 * two directions treat failure differently: export stops at the first real error, while import
 * notes a label for the failed project and goes on.
 */
#include "exchange/library_bundle_cmd.hpp"

#include <set>

#include <fmt/format.h>

#include "exchange/project_bundle/archive.hpp"
#include "exchange/project_bundle/export.hpp"
#include "exchange/project_bundle/import.hpp"
#include "exchange/project_bundle/lexicon.hpp"
#include "exchange/project_bundle/staging.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/queries.hpp"
#include "utils/stop_request.hpp"
#include "utils/zip_archive.hpp"

namespace kerno::exchange::library_bundle_cmd {

namespace fs = std::filesystem;
namespace zip = utils::zip;
using base::command_error::CommandError;
using namespace exchange::project_bundle;

void to_json(Json& j, const ImportExchangeBundleResult& r) {
  j = Json::object();
  j["project"] = r.project;
  j["importedCount"] = r.imported_count;
  // Derived from the labels, so each failure must add exactly one label for the count to be right.
  j["failedCount"] = r.failed_labels.size();
  j["failedLabels"] = r.failed_labels;
  if (r.lexicon_warning) j["lexiconWarning"] = *r.lexicon_warning;
}

// Export writes "projects/<id>.zip", and the prefix keeps import to that folder. Two dots are
// refused anywhere in the name, so "projects/a..b.zip" fails just like "projects/../a.zip".
bool safe_nested_entry(const std::string& entry) {
  return entry.size() >= 9 && entry.find("..") == std::string::npos && entry.starts_with("projects/");
}

namespace {

struct ProjectRow {
  std::string id;
  std::string name;
};

// Copies all rows out before returning, so the statement and connection are finished with before
// the long export starts. Newest projects come first, and the id settles equal timestamps so that
// the order is stable.
std::expected<std::vector<ProjectRow>, CommandError> list_projects(const DbState& state) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
  auto stmt = (*conn)->prepare("SELECT id, name FROM projects ORDER BY updated_at_ms DESC, id ASC");
  if (!stmt) return std::unexpected(CommandError::db(stmt.error().message));
  std::vector<ProjectRow> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(CommandError::db(row.error().message));
    if (!*row) return out;
    out.push_back({stmt->get_text(0), stmt->get_text(1)});
  }
}

}  // namespace

std::expected<std::string, CommandError> export_library_bundle_to_path(
    const DbState& state, const fs::path& target, const std::optional<std::string>& override_project_id,
    const std::optional<std::string>& override_file_id, std::vector<storage::types::SegmentDto> override_segments) {
  std::error_code ec;
  // Tested before any project is packed, so a taken name costs no work.
  if (fs::exists(target, ec)) return std::unexpected(CommandError::target_file_exists());
  auto projects = list_projects(state);
  if (!projects) return std::unexpected(std::move(projects.error()));
  if (projects->empty()) return std::unexpected(CommandError::export_project_bundle(kEmptyLibrary));
  auto staging = StagingDir::create(state.app_data_root, "library-export");
  if (!staging) return std::unexpected(CommandError::bundle_create_project_dir(staging.error()));

  LibraryBundleManifest manifest;
  manifest.kind = kLibraryBundleKind;
  manifest.version = kLibraryBundleVersion;
  std::vector<fs::path> staged;
  for (const ProjectRow& project : *projects) {
    // The overrides reach only the project whose id matches; the others get an empty file id and
    // no segments, as does every project when no override id is given.
    const bool overridden = override_project_id && *override_project_id == project.id;
    // Numbered by what has been staged so far, not by position in the list. With projects A, B and
    // C where B has no audio, A takes 0, B is tried at 1, and C takes 1 again.
    const fs::path nested = staging->nested(staged.size());
    auto written = export_project_bundle_to_path(state, project.id, overridden ? override_file_id.value_or("") : "",
                                                 nested, overridden ? override_segments : std::vector<storage::types::SegmentDto>{},
                                                 false);
    if (written) {
      // manifest.projects and staged must grow together: the archive loop below pairs them by
      // index.
      manifest.projects.push_back({project.id, project.name, fmt::format("projects/{}.zip", project.id)});
      staged.push_back(nested);
    } else if (written.error().kind() == CommandError::Kind::bundle_no_exportable_audio) {
      // A project without exportable audio is the one failure that does not end the export; it is
      // recorded in the manifest by name and id instead.
      manifest.skipped_project_ids.push_back(fmt::format("{}（{}）", project.name, project.id));
    } else {
      return std::unexpected(CommandError::export_project_bundle(
          fmt::format("导出项目「{}」失败，已中止整库导出：{}", project.name, written.error().message())));
    }
  }
  // Reached when every project was skipped; no outer archive has been started yet.
  if (manifest.projects.empty()) return std::unexpected(CommandError::bundle_no_exportable_audio());

  std::string lexicon;
  {
    // The inner scope ends the use of the connection before the slow archive writing begins.
    auto conn = storage::queries::open_db(state);
    if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
    auto text = bundle_lexicon_json(**conn, "library-bundle");
    if (!text) return std::unexpected(CommandError::export_project_bundle(text.error()));
    lexicon = std::move(*text);
  }

  auto writer = zip::ArchiveWriter::create(target, beside_target(target, "zip.part"));
  if (!writer) return std::unexpected(CommandError::bundle_create(writer.error().detail));
  // Each nested bundle's entries were deflated or stored as their content asked: the bundle is
  // stored as it is.
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (auto r = writer->add_file(manifest.projects[i].entry, staged[i], zip::Compression::store); !r)
      return std::unexpected(CommandError::bundle_finish(r.error().detail));
  }
  // The manifest is completed only here, once its project list is final and the nested bundles
  // have been added.
  manifest.exported_at_ms = storage::queries::now_ms();
  // Import reads this flag to decide whether an unreadable lexicon.json deserves a warning.
  manifest.includes_lexicon = true;
  auto manifest_text = pretty_json(manifest);
  if (!manifest_text) return std::unexpected(CommandError::bundle_serialize_manifest(manifest_text.error()));
  if (auto r = writer->add_bytes("manifest.json", std::move(*manifest_text)); !r)
    return std::unexpected(CommandError::bundle_finish(r.error().detail));
  if (auto r = writer->add_bytes("lexicon.json", std::move(lexicon)); !r)
    return std::unexpected(CommandError::bundle_finish(r.error().detail));
  if (auto r = writer->commit(); !r) return std::unexpected(bundle_commit_error(r.error()));
  return storage::media_base::dir::path_to_user_string(target);
}

// Projects are imported one after another without a common rollback: a failure in the third leaves
// the first two in place. The kind, version and empty-list checks come before staging, so an
// unsuitable bundle leaves the library as it was.
std::expected<ImportExchangeBundleResult, CommandError> import_library_bundle_from_path_with_renames(
    const DbState& state, const fs::path& zip_path, const BundleRenames& renames) {
  auto bundle = open_scanned_bundle<LibraryBundleManifest>(zip_path);
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  const BundleArchive* archive = &bundle->archive;
  const LibraryBundleManifest* manifest = &bundle->manifest;
  if (manifest->kind != kLibraryBundleKind) return std::unexpected(CommandError::bundle_unsupported_kind());
  if (manifest->version != kLibraryBundleVersion)
    return std::unexpected(CommandError::bundle_unsupported_version(manifest->version, kLibraryBundleVersion));
  if (manifest->projects.empty()) return std::unexpected(CommandError::bundle_no_exportable_audio());
  auto staging = StagingDir::create(state.app_data_root, "library-import");
  if (!staging) return std::unexpected(CommandError::bundle_create_project_dir(staging.error()));

  ImportExchangeBundleResult result;
  bool imported_any = false;
  // The budget and the probes are declared outside the loop so that one pair serves all nested
  // bundles, for the extraction here and for the project import alike, instead of starting afresh
  // with each project.
  WriteBudget budget;
  MediumProbes probes;
  std::set<std::string> nested_entries;
  for (std::size_t i = 0; i < manifest->projects.size(); ++i) {
    // Looked at only between projects. A stop answers with an error even if earlier projects were
    // imported, and this function does not take those out again.
    if (utils::stop_request::stop_requested()) return std::unexpected(import_interrupted());
    const auto& entry = manifest->projects[i];
    const std::string label = bundle_project_label(entry.name, entry.original_id);
    if (!safe_nested_entry(entry.entry)) {
      result.failed_labels.push_back(fmt::format("{}（路径不安全）", label));
      continue;
    }
    // An export writes each project once; a nested bundle named again is not imported again.
    if (!nested_entries.insert(entry.entry).second) {
      // Entries are remembered before extraction, so a repeat is refused even when the first
      // attempt at that entry failed.
      result.failed_labels.push_back(fmt::format("{}（重复）", label));
      continue;
    }
    const fs::path staged = staging->nested(i);
    if (auto r = extract_zip_entry(*archive, entry.entry, staged, budget); !r) {
      // A failed write to staging is told apart from a bad archive entry, since it concerns the
      // local disk and not the bundle; its label carries the bare error argument in place of the
      // full message.
      const bool write_failed = r.error().kind() == CommandError::Kind::bundle_write_audio;
      result.failed_labels.push_back(write_failed
                                         ? fmt::format("{}（写入临时文件失败：{}）", label, r.error().args().front())
                                         : fmt::format("{}（{}）", label, r.error().message()));
      continue;
    }
    auto detail = import_project_bundle_from_path_with_renames(state, staged, renames, budget, probes);
    if (!detail) {
      // Each failure adds its label and the loop moves on, so one damaged project does not keep
      // the others from being imported.
      result.failed_labels.push_back(fmt::format("{}（{}）", label, detail.error().message()));
      continue;
    }
    result.project = std::move(*detail);
    result.imported_count += 1;
    imported_any = true;
  }

  // Checked once more because a stop may arrive during the last project, after the loop's own
  // test.
  if (utils::stop_request::stop_requested()) return std::unexpected(import_interrupted());
  auto lexicon = read_zip_bytes(*archive, "lexicon.json");
  if (lexicon) {
    // Lexicon trouble becomes a warning and never fails the import, as the projects are already in
    // by now.
    if (auto merged = apply_embedded_lexicon(state, *lexicon); !merged)
      result.lexicon_warning = fmt::format("词表未能完全导入：{}", merged.error().message());
  } else if (manifest->includes_lexicon) {
    // An absent lexicon.json is passed over in silence when the manifest does not announce one.
    result.lexicon_warning = fmt::format("词表未能读取：{}", lexicon.error().message());
  }
  // Failure is reserved for the case where no project got in; with one success out of five, the
  // result is a success with four failed labels.
  if (!imported_any)
    return std::unexpected(CommandError::import_project_bundle(
        fmt::format("整库包未能导入任何项目（失败 {} 个）。", result.failed_labels.size())));
  return result;
}

}  // namespace kerno::exchange::library_bundle_cmd
