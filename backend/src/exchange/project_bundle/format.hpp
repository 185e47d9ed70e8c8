#pragma once
// The JSON records of project and library bundles: what manifest.json and project.json hold,
// read strictly (missing, repeated or ill-typed members refuse the entry) and written with
// their keys in a fixed order.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/import_limits.hpp"
#include "storage/types.hpp"
#include "utils/json.hpp"

namespace kerno::exchange::project_bundle {

inline constexpr const char* kProjectBundleKind = "kerno_project_bundle";
inline constexpr const char* kLibraryBundleKind = "kerno_library_bundle";
inline constexpr std::uint32_t kProjectBundleVersion = 2;
inline constexpr std::uint32_t kLibraryBundleVersion = 1;
inline constexpr std::size_t kMaxBundleSegments = storage::import_limits::kMaxImportedSegments;

struct ProjectBundleProjectMeta {
  std::string original_id;
  std::string name;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
  std::optional<std::string> narrator;
  std::optional<std::string> recorded_at;
  std::optional<std::string> location;
  std::optional<std::string> subject;
  std::optional<std::string> transcriber;
  static std::expected<ProjectBundleProjectMeta, std::string> from_json(const Json& j);
};

struct ProjectBundleFileManifest {
  std::string original_file_id;
  std::string name;
  std::string file_type;
  std::string audio_entry;
  std::optional<std::string> peaks_dir;
  std::optional<double> duration_sec;  // the medium's probed duration, when known
  static std::expected<ProjectBundleFileManifest, std::string> from_json(const Json& j);
};

struct ProjectBundleManifest {
  std::string kind;
  std::uint32_t version = 0;
  std::int64_t exported_at_ms = 0;
  ProjectBundleProjectMeta project;
  std::optional<std::string> audio_file;  // version 1 only
  std::vector<ProjectBundleFileManifest> files;
  bool includes_lexicon = false;
  static std::expected<ProjectBundleManifest, std::string> from_json(const Json& j);
};

struct ProjectBundleFileDoc {
  std::string original_file_id;
  std::string name;
  std::string file_type;
  std::vector<storage::types::SegmentDto> segments;
  static std::expected<ProjectBundleFileDoc, std::string> from_json(const Json& j);
};

struct ProjectBundleEditLogEntry {
  std::int64_t at_ms = 0;
  std::string kind;
  std::string detail;
  static std::expected<ProjectBundleEditLogEntry, std::string> from_json(const Json& j);
};

struct ProjectBundleDocument {
  std::string name;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
  std::vector<storage::types::SegmentDto> segments;  // version 1 only
  std::vector<ProjectBundleFileDoc> files;
  std::vector<ProjectBundleEditLogEntry> edit_log;
  static std::expected<ProjectBundleDocument, std::string> from_json(const Json& j);
};

struct LibraryBundleProjectEntry {
  std::string original_id;
  std::string name;
  std::string entry;
  static std::expected<LibraryBundleProjectEntry, std::string> from_json(const Json& j);
};

struct LibraryBundleManifest {
  std::string kind;
  std::uint32_t version = 0;
  std::int64_t exported_at_ms = 0;
  std::vector<LibraryBundleProjectEntry> projects;
  bool includes_lexicon = false;
  std::vector<std::string> skipped_project_ids;
  static std::expected<LibraryBundleManifest, std::string> from_json(const Json& j);
};

// The part of a library manifest the exchange preview reads.
struct LibraryManifestPeek {
  std::string kind;
  std::uint32_t version = 0;
  std::vector<LibraryBundleProjectEntry> projects;
  static std::expected<LibraryManifestPeek, std::string> from_json(const Json& j);
};

void to_json(Json& j, const ProjectBundleProjectMeta& v);
void to_json(Json& j, const ProjectBundleFileManifest& v);
void to_json(Json& j, const ProjectBundleManifest& v);
void to_json(Json& j, const ProjectBundleFileDoc& v);
void to_json(Json& j, const ProjectBundleEditLogEntry& v);
void to_json(Json& j, const ProjectBundleDocument& v);
void to_json(Json& j, const LibraryBundleProjectEntry& v);
void to_json(Json& j, const LibraryBundleManifest& v);

// Pretty JSON with a two-space indent and no trailing newline, or the writer's text.
std::expected<std::string, std::string> pretty_json(const Json& value);

// From (source project id, file name in the bundle) to the names the files of that name get in
// the library, in the order they come in the project (one project may hold a name twice).
using BundleRenames = std::map<std::pair<std::string, std::string>, std::vector<std::string>>;

// A name's extension in ASCII lower case, or "dat" when it has none.
std::string bundle_audio_extension(const std::string& file_name);

// A project's label in messages: its untrimmed name unless blank, else its id.
std::string bundle_project_label(const std::string& name, const std::string& original_id);

}  // namespace kerno::exchange::project_bundle
