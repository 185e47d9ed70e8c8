#pragma once
// The detail JSON of edit-log rows written by segment saves and restores, and its
// one-line summary.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/sqlite.hpp"
#include "storage/types.hpp"
#include "utils/json.hpp"

namespace kerno::editing::edit_log_detail {

inline constexpr std::size_t kSnippetMaxChars = 72;
inline constexpr std::size_t kMaxTextChanges = 24;

struct StoredSegmentText {
  std::int32_t idx = 0;
  std::string text;
};
// uid -> the stored segment's idx and text.
using StoredTextMap = std::unordered_map<std::string, StoredSegmentText>;

// (before text, after text).
using TextPair = std::pair<std::string, std::string>;

struct TextChangeRow {
  std::int32_t segment_idx = 0;
  std::string uid;
  std::string before;
  std::string after;
};

struct CorrectionPairRow {
  std::string before;
  std::string after;
};

struct SaveSegmentsEditDetail {
  std::string op = "save_segments";
  std::string file_id;
  std::int64_t count = 0;
  std::int64_t at_ms = 0;
  std::vector<TextChangeRow> text_changes;
  std::vector<CorrectionPairRow> correction_pairs;
  std::optional<std::string> summary;
};

struct RestoreFromEditLogDetail {
  std::string op = "restore_from_edit_log";
  std::string file_id;
  std::int64_t source_edit_log_id = 0;
  std::int64_t count = 0;
  std::int64_t at_ms = 0;
  std::optional<std::string> source_summary;
  std::vector<TextChangeRow> text_changes;
  std::string summary;
};

void to_json(Json& j, const TextChangeRow& v);
void to_json(Json& j, const CorrectionPairRow& v);
void to_json(Json& j, const SaveSegmentsEditDetail& v);
void to_json(Json& j, const RestoreFromEditLogDetail& v);

// Compact JSON text of a detail; fails with the writer's message (e.g. invalid UTF-8).
std::expected<std::string, std::string> to_compact_json(const Json& value);

// The file's stored segments by uid; a later row with the same uid wins.
std::expected<StoredTextMap, std::string> load_segment_text_by_uid(storage::Connection& conn, const std::string& file_id);

// CR and LF become spaces; more than 72 characters are cut to 72 plus "…".
std::string preview_snippet(std::string_view text);

// The first 24 segments (list order) whose text differs from the stored one, sorted by idx.
std::vector<TextChangeRow> collect_text_changes(const StoredTextMap& stored,
                                                const std::vector<storage::types::SegmentDto>& segments);

std::optional<std::string> build_summary(const std::vector<TextChangeRow>& text_changes,
                                         const std::vector<CorrectionPairRow>& correction_pairs);

SaveSegmentsEditDetail build_save_segments_edit_detail_from_baseline(const StoredTextMap& baseline,
                                                                     const std::string& file_id,
                                                                     const std::vector<storage::types::SegmentDto>& segments,
                                                                     std::int64_t at_ms,
                                                                     const std::vector<TextPair>& explicit_pairs);

// Compares the restored list with what the file holds now; fails only on reading it.
std::expected<RestoreFromEditLogDetail, std::string> build_restore_from_edit_log_detail(
    storage::Connection& conn, const std::string& file_id, std::int64_t source_edit_log_id,
    const std::vector<storage::types::SegmentDto>& segments, std::int64_t at_ms);

}  // namespace kerno::editing::edit_log_detail
