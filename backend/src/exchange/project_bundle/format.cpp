/*
 * Converts the bundle records between C++ structs and JSON, and holds two small naming rules that
 * export and import share. Reading goes through one table per record, which ties each key to a
 * member and marks whether it must be present; a shared decoder walks the table and returns either
 * the record or an error text. Writing goes through the to_json overloads, which nest: a manifest
 * writes its project and files through their own overloads. The key strings appear in both
 * directions, so a renamed key has to change in its table and in its writer together.
 */
#include "exchange/project_bundle/format.hpp"

#include "utils/record_decode.hpp"
#include "utils/text.hpp"

namespace kerno::exchange::project_bundle {

namespace rd = utils::record_decode;
using rd::Field;
using rd::read_member;

namespace {

// Leaves the key out when there is no value instead of writing null. The matching table entries
// are marked as not required, so an omitted key reads back as an empty optional.
template <class T>
void put_optional(Json& j, const char* key, const std::optional<T>& value) {
  if (value) j[key] = *value;
}

}  // namespace

// The last flag in each row says whether the key must be present. The five descriptive members may
// be missing, just as the writer omits them when empty.
std::expected<ProjectBundleProjectMeta, std::string> ProjectBundleProjectMeta::from_json(const Json& j) {
  using R = ProjectBundleProjectMeta;
  // The table is static, so it is built on the first call and reused for later records.
  static const Field<R> fields[] = {
      {"original_id", nullptr, read_member<&R::original_id, R>, true},
      {"name", nullptr, read_member<&R::name, R>, true},
      {"created_at_ms", nullptr, read_member<&R::created_at_ms, R>, true},
      {"updated_at_ms", nullptr, read_member<&R::updated_at_ms, R>, true},
      {"narrator", nullptr, read_member<&R::narrator, R>, false},
      {"recorded_at", nullptr, read_member<&R::recorded_at, R>, false},
      {"location", nullptr, read_member<&R::location, R>, false},
      {"subject", nullptr, read_member<&R::subject, R>, false},
      {"transcriber", nullptr, read_member<&R::transcriber, R>, false},
  };
  return rd::decode_record(j, fields, "ProjectBundleProjectMeta");
}

// The peaks folder and the duration may be absent: the first when no peaks were exported, the
// second when no duration is known. The importer then skips the peaks or probes the medium.
std::expected<ProjectBundleFileManifest, std::string> ProjectBundleFileManifest::from_json(const Json& j) {
  using R = ProjectBundleFileManifest;
  static const Field<R> fields[] = {
      {"original_file_id", nullptr, read_member<&R::original_file_id, R>, true},
      {"name", nullptr, read_member<&R::name, R>, true},
      {"file_type", nullptr, read_member<&R::file_type, R>, true},
      {"audio_entry", nullptr, read_member<&R::audio_entry, R>, true},
      {"peaks_dir", nullptr, read_member<&R::peaks_dir, R>, false},
      {"duration_sec", nullptr, read_member<&R::duration_sec, R>, false},
  };
  return rd::decode_record(j, fields, "ProjectBundleFileManifest");
}

// One table serves both bundle versions, so neither audio_file nor files can be required here. The
// importer makes that check once it knows the version: version 1 needs audio_file, version 2 a
// list of files that is not empty.
std::expected<ProjectBundleManifest, std::string> ProjectBundleManifest::from_json(const Json& j) {
  using R = ProjectBundleManifest;
  static const Field<R> fields[] = {
      {"kind", nullptr, read_member<&R::kind, R>, true},
      {"version", nullptr, read_member<&R::version, R>, true},
      {"exported_at_ms", nullptr, read_member<&R::exported_at_ms, R>, true},
      {"project", nullptr, read_member<&R::project, R>, true},
      {"audio_file", nullptr, read_member<&R::audio_file, R>, false},
      {"files", nullptr, read_member<&R::files, R>, false},
      {"includes_lexicon", nullptr, read_member<&R::includes_lexicon, R>, false},
  };
  return rd::decode_record(j, fields, "ProjectBundleManifest");
}

// The segments key is required even for a file without any; the writer emits an empty array in
// that case.
std::expected<ProjectBundleFileDoc, std::string> ProjectBundleFileDoc::from_json(const Json& j) {
  using R = ProjectBundleFileDoc;
  static const Field<R> fields[] = {
      {"original_file_id", nullptr, read_member<&R::original_file_id, R>, true},
      {"name", nullptr, read_member<&R::name, R>, true},
      {"file_type", nullptr, read_member<&R::file_type, R>, true},
      {"segments", nullptr, read_member<&R::segments, R>, true},
  };
  return rd::decode_record(j, fields, "ProjectBundleFileDoc");
}

// All three members are required, so an entry without a detail text is refused instead of being
// read as blank.
std::expected<ProjectBundleEditLogEntry, std::string> ProjectBundleEditLogEntry::from_json(const Json& j) {
  using R = ProjectBundleEditLogEntry;
  static const Field<R> fields[] = {
      {"at_ms", nullptr, read_member<&R::at_ms, R>, true},
      {"kind", nullptr, read_member<&R::kind, R>, true},
      {"detail", nullptr, read_member<&R::detail, R>, true},
  };
  return rd::decode_record(j, fields, "ProjectBundleEditLogEntry");
}

// The top-level segments belong to version 1 and the files list to version 2, so both are optional
// here. The edit log is optional too, and a document without one imports with no earlier history.
std::expected<ProjectBundleDocument, std::string> ProjectBundleDocument::from_json(const Json& j) {
  using R = ProjectBundleDocument;
  static const Field<R> fields[] = {
      {"name", nullptr, read_member<&R::name, R>, true},
      {"created_at_ms", nullptr, read_member<&R::created_at_ms, R>, true},
      {"updated_at_ms", nullptr, read_member<&R::updated_at_ms, R>, true},
      {"segments", nullptr, read_member<&R::segments, R>, false},
      {"files", nullptr, read_member<&R::files, R>, false},
      {"edit_log", nullptr, read_member<&R::edit_log, R>, false},
  };
  return rd::decode_record(j, fields, "ProjectBundleDocument");
}

// Here `entry` is required alongside the id and name, so a listed project cannot lack it.
std::expected<LibraryBundleProjectEntry, std::string> LibraryBundleProjectEntry::from_json(const Json& j) {
  using R = LibraryBundleProjectEntry;
  static const Field<R> fields[] = {
      {"original_id", nullptr, read_member<&R::original_id, R>, true},
      {"name", nullptr, read_member<&R::name, R>, true},
      {"entry", nullptr, read_member<&R::entry, R>, true},
  };
  return rd::decode_record(j, fields, "LibraryBundleProjectEntry");
}

// The skipped ids are not required because the writer leaves the key out when nothing was skipped.
std::expected<LibraryBundleManifest, std::string> LibraryBundleManifest::from_json(const Json& j) {
  using R = LibraryBundleManifest;
  static const Field<R> fields[] = {
      {"kind", nullptr, read_member<&R::kind, R>, true},
      {"version", nullptr, read_member<&R::version, R>, true},
      {"exported_at_ms", nullptr, read_member<&R::exported_at_ms, R>, true},
      {"projects", nullptr, read_member<&R::projects, R>, true},
      {"includes_lexicon", nullptr, read_member<&R::includes_lexicon, R>, false},
      {"skipped_project_ids", nullptr, read_member<&R::skipped_project_ids, R>, false},
  };
  return rd::decode_record(j, fields, "LibraryBundleManifest");
}

// Asks for three members only, so a manifest that lacks the export time can still be previewed.
// The record has no writer.
std::expected<LibraryManifestPeek, std::string> LibraryManifestPeek::from_json(const Json& j) {
  using R = LibraryManifestPeek;
  static const Field<R> fields[] = {
      {"kind", nullptr, read_member<&R::kind, R>, true},
      {"version", nullptr, read_member<&R::version, R>, true},
      {"projects", nullptr, read_member<&R::projects, R>, true},
  };
  return rd::decode_record(j, fields, "LibraryManifestPeek");
}

// Starting from an empty object discards whatever `j` held, so keys from earlier content cannot
// leak into the result.
void to_json(Json& j, const ProjectBundleProjectMeta& v) {
  j = Json::object();
  j["original_id"] = v.original_id;
  j["name"] = v.name;
  j["created_at_ms"] = v.created_at_ms;
  j["updated_at_ms"] = v.updated_at_ms;
  put_optional(j, "narrator", v.narrator);
  put_optional(j, "recorded_at", v.recorded_at);
  put_optional(j, "location", v.location);
  put_optional(j, "subject", v.subject);
  put_optional(j, "transcriber", v.transcriber);
}

// A missing peaks_dir key is how a reader learns that the bundle carries no peaks for this file.
void to_json(Json& j, const ProjectBundleFileManifest& v) {
  j = Json::object();
  j["original_file_id"] = v.original_file_id;
  j["name"] = v.name;
  j["file_type"] = v.file_type;
  j["audio_entry"] = v.audio_entry;
  put_optional(j, "peaks_dir", v.peaks_dir);
  put_optional(j, "duration_sec", v.duration_sec);
}

// The nested project and files are converted by their own overloads. An empty files list is
// omitted, while includes_lexicon is written even when false.
void to_json(Json& j, const ProjectBundleManifest& v) {
  j = Json::object();
  j["kind"] = v.kind;
  j["version"] = v.version;
  j["exported_at_ms"] = v.exported_at_ms;
  j["project"] = v.project;
  put_optional(j, "audio_file", v.audio_file);
  if (!v.files.empty()) j["files"] = v.files;
  j["includes_lexicon"] = v.includes_lexicon;
}

void to_json(Json& j, const ProjectBundleFileDoc& v) {
  j = Json::object();
  j["original_file_id"] = v.original_file_id;
  j["name"] = v.name;
  j["file_type"] = v.file_type;
  j["segments"] = v.segments;
}

// Written with the same three keys that its table requires.
void to_json(Json& j, const ProjectBundleEditLogEntry& v) {
  j = Json::object();
  j["at_ms"] = v.at_ms;
  j["kind"] = v.kind;
  j["detail"] = v.detail;
}

// Writes segments, files and edit_log even when empty. A version 2 export leaves the top-level
// segments untouched, so that key holds an empty array.
void to_json(Json& j, const ProjectBundleDocument& v) {
  j = Json::object();
  j["name"] = v.name;
  j["created_at_ms"] = v.created_at_ms;
  j["updated_at_ms"] = v.updated_at_ms;
  j["segments"] = v.segments;
  j["files"] = v.files;
  j["edit_log"] = v.edit_log;
}

void to_json(Json& j, const LibraryBundleProjectEntry& v) {
  j = Json::object();
  j["original_id"] = v.original_id;
  j["name"] = v.name;
  j["entry"] = v.entry;
}

// The list of projects is written even when empty because the reader requires it; the skipped ids
// appear only when there are some.
void to_json(Json& j, const LibraryBundleManifest& v) {
  j = Json::object();
  j["kind"] = v.kind;
  j["version"] = v.version;
  j["exported_at_ms"] = v.exported_at_ms;
  j["projects"] = v.projects;
  j["includes_lexicon"] = v.includes_lexicon;
  if (!v.skipped_project_ids.empty()) j["skipped_project_ids"] = v.skipped_project_ids;
}

// Callers can pass a record directly, since converting it to Json runs the matching to_json
// overload. An exception from the dump becomes the error text, so callers handle it like their
// other failures.
std::expected<std::string, std::string> pretty_json(const Json& value) {
  try {
    return value.dump(2);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Export uses this to name the audio entry and import to name the stored copy, so both give a
// medium the same extension. Take.WAV gives wav and a.tar.gz gives gz.
std::string bundle_audio_extension(const std::string& file_name) {
  const auto dot = file_name.rfind('.');
  // Three shapes count as having no extension: no dot at all, only a leading dot as in .wav, and a
  // trailing dot as in take. with nothing after it.
  if (dot == std::string::npos || dot == 0 || dot + 1 == file_name.size()) return "dat";
  const std::string ext = file_name.substr(dot + 1);
  // Bytes that are not valid UTF-8 would be altered by the conversion, so a difference means the
  // extension cannot go into JSON text as it is, and dat is used instead.
  if (utils::text::to_valid_utf8(ext) != ext) return "dat";
  return utils::text::ascii_lower(ext);
}

// Trimming serves only the blank test: a name of spaces gives the id, while one with spaces around
// it comes back unchanged.
std::string bundle_project_label(const std::string& name, const std::string& original_id) {
  return utils::text::trim(name).empty() ? original_id : name;
}

}  // namespace kerno::exchange::project_bundle
