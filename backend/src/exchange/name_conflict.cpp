/*
 * Finds the names in a bundle that clash with the library or with each other, and carries out the
 * user's choice for each clash before importing. preview_exchange_bundle_at collects incoming
 * names as a flat list, compares them and returns numbered conflicts. apply_exchange_bundle_inner
 * runs that preview again, turns the choices into a plan of renames and deletions, and checks the
 * final names. It then hides the files to be overwritten, imports, and settles the hidden files by
 * the outcome. The conflict ids tie the two calls together, so they depend on the bundle's order.
 */
#include "exchange/name_conflict.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "exchange/overwrite_set_aside.hpp"
#include "exchange/project_bundle/archive.hpp"
#include "exchange/project_bundle/import.hpp"
#include "exchange/project_bundle/staging.hpp"
#include "storage/file_name_unique.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/queries.hpp"
#include "utils/record_decode.hpp"
#include "utils/text.hpp"

namespace kerno::exchange::name_conflict {

namespace fs = std::filesystem;
using base::command_error::CommandError;
using library_bundle_cmd::ImportExchangeBundleResult;
using namespace exchange::project_bundle;

void to_json(Json& j, const BundleFileNameConflict& c) {
  j = Json::object();
  j["id"] = c.id;
  j["incomingName"] = c.incoming_name;
  j["suggestedName"] = c.suggested_name;
  // The three existing fields are left out when the name clashes only inside the bundle; the front
  // end can tell from this that there is nothing to overwrite.
  if (c.existing_file_id) j["existingFileId"] = *c.existing_file_id;
  if (c.existing_project_id) j["existingProjectId"] = *c.existing_project_id;
  if (c.existing_project_name) j["existingProjectName"] = *c.existing_project_name;
  j["sourceProjectLabel"] = c.source_project_label;
  j["sourceKey"] = c.source_key;
}

void to_json(Json& j, const ExchangeBundleImportPreview& p) {
  j = Json::object();
  j["zipPath"] = p.zip_path;
  j["kind"] = p.kind;
  j["conflicts"] = p.conflicts;
}

// Reads only the shape of a choice. Whether the action is a known one, and whether it suits its
// conflict, is decided in plan_from_resolutions.
std::expected<BundleFileNameResolution, std::string> BundleFileNameResolution::from_json(const Json& j) {
  namespace rd = utils::record_decode;
  using R = BundleFileNameResolution;
  static const rd::Field<R> fields[] = {
      {"id", nullptr, rd::read_member<&R::id, R>, true},
      {"action", nullptr, rd::read_member<&R::action, R>, true},
      {"renameTo", nullptr, rd::read_member<&R::rename_to, R>, false},
  };
  return rd::decode_record(j, fields, "BundleFileNameResolution");
}

namespace {

// One file a bundle would bring in.
struct IncomingRef {
  std::string id;
  std::string name;
  std::string label;
  std::string source_key;
};

// The file names of one project bundle, with the project id and label taken from its own manifest.
struct ProjectNames {
  std::string source_key;
  std::string label;
  std::vector<std::string> names;
};

// The library file that holds a name, with its project for display; the file id is what an
// overwrite puts on the deletion list.
struct ExistingFile {
  std::string file_id;
  std::string project_id;
  std::string project_name;
};

// Gets the names without importing anything. Version 1 bundles hold a single name, inside
// project.json, while version 2 lists its files in the manifest; other versions are refused.
std::expected<ProjectNames, CommandError> list_names_from_project_zip(const fs::path& path) {
  auto bundle = open_scanned_bundle<ProjectBundleManifest>(path);
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  const BundleArchive* archive = &bundle->archive;
  const ProjectBundleManifest* manifest = &bundle->manifest;
  if (manifest->kind != kProjectBundleKind) return std::unexpected(CommandError::bundle_unsupported_kind());
  ProjectNames out{manifest->project.original_id,
                   bundle_project_label(manifest->project.name, manifest->project.original_id),
                   {}};
  if (manifest->version == 1) {
    auto doc = read_zip_json<ProjectBundleDocument>(*archive, "project.json");
    if (!doc) return std::unexpected(std::move(doc.error()));
    const std::string name = utils::text::trim(doc->name);
    // A version 1 name that is blank after trimming is replaced by the project label, so there is
    // always a name to compare.
    out.names.push_back(name.empty() ? out.label : name);
  } else if (manifest->version == 2) {
    if (manifest->files.empty()) return std::unexpected(CommandError::bundle_no_exportable_audio());
    for (const auto& f : manifest->files) out.names.push_back(f.name);
  } else {
    return std::unexpected(CommandError::bundle_unsupported_version(manifest->version, kProjectBundleVersion));
  }
  return out;
}

// Ids come from the size of the shared output list, so numbering runs on across projects: two
// names from the first project become c0 and c1, and the next project starts at c2.
void collect_project_incomings(const ProjectNames& project, const std::string& label, const std::string& source_key,
                               std::vector<IncomingRef>& out) {
  for (const auto& name : project.names) out.push_back({fmt::format("c{}", out.size()), name, label, source_key});
}

// Each nested bundle has to be extracted to staging, because its file names stand in its own
// manifest and not in the library's.
std::expected<std::vector<IncomingRef>, CommandError> library_incomings(const DbState& state, const fs::path& path) {
  auto bundle = open_scanned_bundle<LibraryManifestPeek>(path);
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  const BundleArchive* archive = &bundle->archive;
  const LibraryManifestPeek* manifest = &bundle->manifest;
  if (manifest->kind != kLibraryBundleKind) return std::unexpected(CommandError::bundle_unsupported_kind());
  if (manifest->version != kLibraryBundleVersion)
    return std::unexpected(CommandError::bundle_unsupported_version(manifest->version, kLibraryBundleVersion));
  auto staging = StagingDir::create(state.app_data_root, "name-conflict");
  if (!staging) return std::unexpected(CommandError::bundle_create_project_dir(staging.error()));
  std::vector<IncomingRef> out;
  WriteBudget budget;
  for (std::size_t i = 0; i < manifest->projects.size(); ++i) {
    const auto& entry = manifest->projects[i];
    // Skipped quietly here, since the import refuses the same entry and reports it with a label.
    if (!library_bundle_cmd::safe_nested_entry(entry.entry)) continue;
    const fs::path staged = staging->nested(i);
    // An entry that cannot be extracted is left out of the preview, but one that extracts and then
    // cannot be read ends the whole preview with its error.
    if (!extract_zip_entry(*archive, entry.entry, staged, budget)) continue;
    auto names = list_names_from_project_zip(staged);
    if (!names) return std::unexpected(std::move(names.error()));
    // Label and key are taken from the library manifest's entry; those read from the nested
    // manifest are not used.
    collect_project_incomings(*names, bundle_project_label(entry.name, entry.original_id), entry.original_id, out);
  }
  return out;
}

// Has three outcomes: an error, an empty optional when the name is free, or one holder of the
// name. The query layer reports an empty result as the error kNoRows, which is turned back into a
// plain "free" here.
std::expected<std::optional<ExistingFile>, std::string> lookup_existing_by_name(storage::Connection& conn,
                                                                               const std::string& name) {
  auto row = storage::queries::first_row(conn,
                              "SELECT f.id, f.project_id, p.name FROM files f JOIN projects p ON p.id = f.project_id "
                              "WHERE f.name = ?1 LIMIT 1",
                              name);
  if (!row) {
    if (row.error() == storage::queries::kNoRows) return std::nullopt;
    return std::unexpected(row.error());
  }
  return ExistingFile{row->get_text(0), row->get_text(1), row->get_text(2)};
}

// A free name for each conflict: free in the library, then numbered on from 3 inside the bundle.
std::expected<std::string, CommandError> suggest_name(storage::Connection& conn, const std::string& incoming,
                                                      std::set<std::string>& suggested) {
  auto candidate = storage::file_name_unique::unique_file_name(conn, incoming, std::nullopt);
  if (!candidate) return std::unexpected(CommandError::import_project_bundle(candidate.error()));
  std::string name = std::move(*candidate);
  // Runs only when an earlier conflict already took the name. Each pass adds a number to the name
  // of the pass before, (3) first and then (4), and the limit on k turns an endless search into an
  // error.
  for (int k = 0; suggested.contains(name); ++k) {
    auto [stem, ext] = storage::file_name_unique::split_file_stem_ext(name);
    name = fmt::format("{} ({}){}", stem, k + 3, ext);
    if (k == 10000) return std::unexpected(CommandError::import_project_bundle(storage::file_name_unique::kNoFreeName));
  }
  // Recorded so that later conflicts in the same preview get a different suggestion.
  suggested.insert(name);
  return name;
}

// Names are counted over the whole bundle first, so every file of a clashing group is reported and
// not just the second. For incoming a, a, b with only b in the library, the counts are 2 and 1 and
// all three are conflicts, but only b carries an existing file.
std::expected<std::vector<BundleFileNameConflict>, CommandError> find_conflicts(
    storage::Connection& conn, const std::vector<IncomingRef>& incoming) {
  std::map<std::string, std::size_t> counts;
  for (const auto& ref : incoming) ++counts[ref.name];
  std::vector<BundleFileNameConflict> conflicts;
  std::set<std::string> suggested;
  for (const auto& ref : incoming) {
    auto existing = lookup_existing_by_name(conn, ref.name);
    if (!existing) return std::unexpected(CommandError::import_project_bundle(existing.error()));
    if (counts[ref.name] < 2 && !*existing) continue;
    BundleFileNameConflict c{.id = ref.id,
                             .incoming_name = ref.name,
                             .suggested_name = {},
                             .existing_file_id = std::nullopt,
                             .existing_project_id = std::nullopt,
                             .existing_project_name = std::nullopt,
                             .source_project_label = ref.label,
                             .source_key = ref.source_key};
    if (*existing) {
      c.existing_file_id = (*existing)->file_id;
      c.existing_project_id = (*existing)->project_id;
      c.existing_project_name = (*existing)->project_name;
    }
    conflicts.push_back(std::move(c));
  }
  // Suggestions follow in a second pass, in conflict order, sharing one set of names already
  // handed out.
  for (auto& c : conflicts) {
    auto name = suggest_name(conn, c.incoming_name, suggested);
    if (!name) return std::unexpected(std::move(name.error()));
    c.suggested_name = std::move(*name);
  }
  return conflicts;
}

// Catches final names that a library file outside the conflict list holds, such as a typed name
// that happens to exist already. A name held by a file on the deletion list is allowed, because
// that file is hidden before the import. The binary search relies on plan.deletions being sorted.
std::expected<void, CommandError> check_final_names(const DbState& state, const ImportPlan& plan) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
  for (const auto& [key, names] : plan.renames) {
    for (const auto& name : names) {
      auto existing = lookup_existing_by_name(**conn, name);
      if (!existing) return std::unexpected(CommandError::import_project_bundle(existing.error()));
      if (*existing && !std::binary_search(plan.deletions.begin(), plan.deletions.end(), (*existing)->file_id))
        return std::unexpected(CommandError::import_project_bundle(
            fmt::format("文件名「{}」仍被占用，请另选名称或覆盖该文件。", name)));
    }
  }
  return {};
}

}  // namespace

std::expected<std::uint64_t, std::string> restore_set_aside_names(storage::Connection& conn,
                                                                  const std::vector<std::string>& held_ids) {
  // The stand-in is the name, " ~" and the id; lengths and substrings count characters.
  auto r = conn.execute(
      "UPDATE files SET name = substr(name, 1, length(name) - length(id) - 2) "
      "WHERE length(name) > length(id) + 2 AND substr(name, -(length(id) + 2)) = ' ~' || id "
      "AND id NOT IN (SELECT value FROM json_each(?1)) "
      "AND NOT EXISTS (SELECT 1 FROM files AS other WHERE other.name = substr(files.name, 1, length(files.name) - "
      "length(files.id) - 2))",
      Json(held_ids).dump());
  if (!r) return std::unexpected(r.error().message);
  return static_cast<std::uint64_t>(*r);
}

// The kind is read first because it decides how names are gathered: directly from a project
// bundle, or through staging for a library. The database is opened for the comparison only after
// the bundle has been read.
std::expected<ExchangeBundleImportPreview, CommandError> preview_exchange_bundle_at(const DbState& state,
                                                                                   const fs::path& path) {
  auto kind = peek_exchange_bundle_kind(path);
  if (!kind) return std::unexpected(std::move(kind.error()));
  std::vector<IncomingRef> incoming;
  if (*kind == kProjectBundleKind) {
    auto names = list_names_from_project_zip(path);
    if (!names) return std::unexpected(std::move(names.error()));
    collect_project_incomings(*names, names->label, names->source_key, incoming);
  } else if (*kind == kLibraryBundleKind) {
    auto refs = library_incomings(state, path);
    if (!refs) return std::unexpected(std::move(refs.error()));
    incoming = std::move(*refs);
  } else {
    return std::unexpected(CommandError::bundle_unsupported_kind());
  }
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
  auto conflicts = find_conflicts(**conn, incoming);
  if (!conflicts) return std::unexpected(std::move(conflicts.error()));
  return ExchangeBundleImportPreview{storage::media_base::dir::path_to_user_string(path), *kind, std::move(*conflicts)};
}

std::expected<ImportPlan, CommandError> plan_from_resolutions(const ExchangeBundleImportPreview& preview,
                                                              const std::vector<BundleFileNameResolution>& resolutions) {
  ImportPlan plan;
  // Without conflicts the choices are ignored and the plan stays empty, so the import goes ahead
  // with no renames or deletions.
  if (preview.conflicts.empty()) return plan;
  std::map<std::string, const BundleFileNameResolution*> by_id;
  // Stores pointers into resolutions, which must outlive the map. If an id appears twice, the
  // later choice wins.
  for (const auto& r : resolutions) by_id[r.id] = &r;
  for (const auto& c : preview.conflicts) {
    // All conflicts are checked for a choice before any is acted on; the number in the message is
    // the total of conflicts, not of those still open.
    if (!by_id.contains(c.id))
      return std::unexpected(CommandError::import_project_bundle(fmt::format(
          "尚有文件名冲突未选择处理方式（共 {} 项），请先完成确认。", preview.conflicts.size())));
  }
  std::set<std::string> used;
  for (const auto& c : preview.conflicts) {
    const BundleFileNameResolution& r = *by_id.at(c.id);
    std::string final_name;
    if (r.action == "overwrite") {
      // A clash purely inside the bundle has no library file to replace, so only renaming can
      // resolve it.
      if (!c.existing_file_id)
        return std::unexpected(CommandError::import_project_bundle(
            fmt::format("「{}」无库内占用文件，不能覆盖，请选择重命名。", c.incoming_name)));
      plan.deletions.push_back(*c.existing_file_id);
      final_name = c.incoming_name;
      // Two incoming files of the same name cannot both overwrite: the first claims the name and
      // the second is refused here.
      if (used.contains(final_name))
        return std::unexpected(CommandError::import_project_bundle(
            fmt::format("多个冲突项覆盖后仍使用同名「{}」，请改为重命名。", c.incoming_name)));
    } else if (r.action == "rename") {
      const std::string typed = utils::text::trim(r.rename_to.value_or(""));
      // An empty or blank entry means the suggested name is accepted.
      final_name = typed.empty() ? c.suggested_name : typed;
      if (final_name.empty()) return std::unexpected(CommandError::import_project_bundle("重命名不能为空。"));
      if (used.contains(final_name))
        return std::unexpected(CommandError::import_project_bundle(
            fmt::format("重命名目标「{}」重复，请为每项选择不同名称。", final_name)));
    } else {
      return std::unexpected(CommandError::import_project_bundle(fmt::format("未知的冲突处理方式：{}", r.action)));
    }
    used.insert(final_name);
    // Files of the same name in one project share a key, so their final names queue up in bundle
    // order. Two files "a.mp3" from p1, the first overwriting and the second renamed to "b.mp3",
    // give the list "a.mp3", "b.mp3" under (p1, "a.mp3").
    plan.renames[{c.source_key, c.incoming_name}].push_back(final_name);
  }
  // Sorting serves both the unique call, which drops only neighbouring repeats, and the binary
  // search in check_final_names.
  std::sort(plan.deletions.begin(), plan.deletions.end());
  plan.deletions.erase(std::unique(plan.deletions.begin(), plan.deletions.end()), plan.deletions.end());
  return plan;
}

// The preview is recomputed instead of taken from the caller, so a conflict that arose since the
// user chose is met with a refusal when no choice covers it. Everything that can be refused from
// the plan is refused before the library is touched.
std::expected<ImportExchangeBundleResult, CommandError> apply_exchange_bundle_inner(
    const DbState& state, const fs::path& zip_path, const std::vector<BundleFileNameResolution>& resolutions) {
  auto preview = preview_exchange_bundle_at(state, zip_path);
  if (!preview) return std::unexpected(std::move(preview.error()));
  auto plan = plan_from_resolutions(*preview, resolutions);
  if (!plan) return std::unexpected(std::move(plan.error()));
  if (auto r = check_final_names(state, *plan); !r) return std::unexpected(std::move(r.error()));

  overwrite_set_aside::SetAside overwritten(state);
  // Hiding comes before the import because the incoming files need the names that the overwritten
  // ones still hold.
  if (auto r = overwritten.hide(plan->deletions); !r) return std::unexpected(std::move(r.error()));
  std::expected<ImportExchangeBundleResult, CommandError> result;
  if (preview->kind == kProjectBundleKind) {
    auto detail = import_project_bundle_from_path_with_renames(state, zip_path, plan->renames);
    // A project bundle is a single project, so success counts as one import with no failed labels
    // and no lexicon warning.
    if (detail) result = ImportExchangeBundleResult{std::move(*detail), 1, {}, std::nullopt};
    else result = std::unexpected(std::move(detail.error()));
  } else {
    result = library_bundle_cmd::import_library_bundle_from_path_with_renames(state, zip_path, plan->renames);
  }
  // The import's error is kept in result and not returned at once, so that settle is reached on
  // failure too and learns which way the import went.
  overwritten.settle(result.has_value());
  return result;
}

}  // namespace kerno::exchange::name_conflict
