/*
 * Defines plain value records that hold data and convert to JSON. Projects list file summaries,
 * files list segments, and edit-log entries refer to their project by id. An optional member
 * separates an absent value from zero or an empty string; the other members start from the initial
 * values given here.
 */
#pragma once
// Projects, files, segments and edit-log entries as they travel to the front end.
// Each record's to_json fixes its key order and omissions; only SegmentDto is read back.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "utils/json.hpp"

namespace kerno::storage::types {

// Shared by the SegmentDto initialiser and default_segment_text_stage, so both change together.
inline constexpr const char* kDefaultTextStage = "auto_transcribe";

std::string default_segment_text_stage();

struct ProjectSummary {
  std::string id;
  std::string name;
  std::int64_t file_count = 0;
  std::int64_t updated_at_ms = 0;
};

// Carries counts of a file's segments in place of the segments themselves, which FileDetail holds.
struct FileSummary {
  std::string id;
  std::string name;
  std::string file_type;
  std::int64_t updated_at_ms = 0;
  std::optional<double> duration_sec;
  std::int64_t segment_count = 0;
  std::int64_t draft_count = 0;
  std::int64_t first_proof_count = 0;
  std::int64_t finalized_count = 0;
  std::optional<std::int64_t> import_source_size;
  bool media_missing = false;
};

struct ProjectDetail {
  std::string id;
  std::string name;
  std::vector<FileSummary> files;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
  std::optional<std::string> narrator;
  // Held as text, unlike the integer _ms fields.
  std::optional<std::string> recorded_at;
  std::optional<std::string> location;
  std::optional<std::string> subject;
  std::optional<std::string> transcriber;
};

// On input idx, start_sec, end_sec and text must be present; the other members keep their initial
// values when their key is absent.
struct SegmentDto {
  std::optional<std::string> uid;
  // The text parsers number from 0 in order of appearance.
  std::int32_t idx = 0;
  double start_sec = 0;
  double end_sec = 0;
  std::string text;
  std::optional<double> confidence;
  bool low_confidence = false;
  std::optional<std::string> detail;
  std::optional<std::string> kind;
  std::string text_stage = kDefaultTextStage;
  std::optional<std::string> finalize_via;
  std::optional<std::string> annotation;
  bool frozen = false;

  // Fails with "missing field `text`", "invalid type: null, expected a string" and the like.
  static std::expected<SegmentDto, std::string> from_json(const Json& j);
};

struct FileDetail {
  std::string id;
  std::string project_id;
  std::string name;
  std::string file_type;
  std::optional<std::string> audio_path;
  // Seconds; an absent or non-finite duration is written as null.
  std::optional<double> duration_sec;
  std::vector<SegmentDto> segments;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
};

struct EditLogEntryDto {
  std::int64_t id = 0;
  std::string project_id;
  std::int64_t at_ms = 0;
  std::string kind;
  std::string detail;
  bool has_snapshot = false;
};

void to_json(Json& j, const ProjectSummary& v);
void to_json(Json& j, const FileSummary& v);
void to_json(Json& j, const ProjectDetail& v);
void to_json(Json& j, const SegmentDto& v);
void to_json(Json& j, const FileDetail& v);
void to_json(Json& j, const EditLogEntryDto& v);

}  // namespace kerno::storage::types
