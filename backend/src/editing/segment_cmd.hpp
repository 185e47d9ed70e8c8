#pragma once
// The one write path of a file's segments (editor saves, restores, transcription runs): the
// transaction with its edit-log entry and snapshot, and the learning after it (the rows
// themselves are written by segment_row_writer); and the edit-log commands around it.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/handle.hpp"
#include "editing/save_answer.hpp"
#include "storage/db_state.hpp"
#include "storage/types.hpp"
#include "utils/json.hpp"

namespace kerno::editing::segment_cmd {

// A pair the user stated outright ({beforeText, afterText}).
struct CorrectionExplicitPairDto {
  std::string before_text;
  std::string after_text;
  static std::expected<CorrectionExplicitPairDto, std::string> from_json(const Json& j);
};

// A segment's text before the user's edits ({uid, text}).
struct CorrectionLearnBaselineTextDto {
  std::string uid;
  std::string text;
  static std::expected<CorrectionLearnBaselineTextDto, std::string> from_json(const Json& j);
};

// The save writes its own "save_segments" entry and lets the correction memory learn
// after the commit.
struct SaveSegmentsLearnOpts {
  std::vector<std::pair<std::string, std::string>> explicit_pairs;        // (before, after)
  std::vector<std::pair<std::string, std::string>> learn_baseline_texts;  // (uid, text)
  bool count_hits = false;
};

// An entry written as given; nothing is learned.
struct PreparedEditLogEntry {
  std::string kind;
  std::string detail;
};

using SegmentSaveEditLog = std::variant<SaveSegmentsLearnOpts, PreparedEditLogEntry>;

// What a caller with a fresh list (a transcription run) does to it before the media
// sanitising. Editor saves and restores leave both off.
struct SavePreparation {
  // Sort by time, trim overlaps between neighbours, then number the list 0, 1, 2, …
  bool trim_overlaps = false;
  // Every segment is stored at this text stage.
  std::optional<std::string> text_stage;
};

struct SaveReport {
  // Segments the dominant-span filter took out.
  std::size_t dominant_spans_removed = 0;
};

// Replaces the file's whole segment list in one transaction, logs it with a snapshot,
// then learns. Errors are the database's own texts ("Query returned no rows" for an
// unknown file); a failed transaction leaves everything as it was.
std::expected<SaveReport, std::string> save_segments(const DbState& state, const std::string& file_id,
                                                     std::vector<storage::types::SegmentDto> segments,
                                                     const SegmentSaveEditLog& edit_log,
                                                     const SavePreparation& preparation = {});

// `save_segments` without preparation.
std::expected<void, std::string> file_save_segments_inner(const DbState& state, const std::string& file_id,
                                                          std::vector<storage::types::SegmentDto> segments,
                                                          const SegmentSaveEditLog& edit_log);

// A save that sends only the records changed since a stored list: the whole list is that list
// ("load_file"'s reading of it, whose revision is `base_revision`, `row_count` rows long) with
// the sent records at `rows`, one place per record.
struct SegmentRowChanges {
  std::string base_revision;
  std::size_t row_count = 0;
  std::vector<std::size_t> rows;
};

// The changes named by the command's "baseRevision", "rowCount" and "sentRows" for `sent`
// records; none when all three are absent (the whole list was sent).
std::expected<std::optional<SegmentRowChanges>, std::string> row_changes_from_args(
    std::optional<std::string> base_revision, std::optional<std::int64_t> row_count,
    const std::optional<std::vector<std::int64_t>>& sent_rows, std::size_t sent);

// Command "file_save_segments": the save on the blocking pool; "countHits" defaults to true.
// Answers how the stored list compares with the (whole) sent one, and its revision. With row
// changes whose base is no longer stored, nothing is saved and the answer says so.
std::expected<save_answer::SaveAnswer, std::string> file_save_segments(
    base::AppHandle& app, const DbState& state, const std::string& file_id, std::vector<storage::types::SegmentDto> segments,
    std::optional<bool> count_hits, std::optional<std::vector<CorrectionExplicitPairDto>> explicit_pairs,
    std::optional<std::vector<CorrectionLearnBaselineTextDto>> learn_baseline_texts,
    std::optional<std::string> base_revision = std::nullopt, std::optional<std::int64_t> row_count = std::nullopt,
    std::optional<std::vector<std::int64_t>> sent_rows = std::nullopt);

// Puts the file back to the snapshot of one edit-log row, as a save of its own.
std::expected<void, std::string> restore_segments_from_edit_log(const DbState& state, const std::string& file_id,
                                                                std::int64_t edit_log_id);

// Command "file_restore_segments_from_edit_log": the restore on the blocking pool.
std::expected<void, std::string> file_restore_segments_from_edit_log(base::AppHandle& app, const DbState& state,
                                                                     const std::string& file_id,
                                                                     std::int64_t edit_log_id);

inline constexpr std::int64_t kEditLogDefaultLimit = 40;
inline constexpr std::int64_t kEditLogMaxLimit = 200;

// Command "project_list_edit_log": the newest rows first, 40 by default, 1 to 200.
std::expected<std::vector<storage::types::EditLogEntryDto>, std::string> project_list_edit_log(
    const DbState& state, const std::string& project_id, std::optional<std::int64_t> limit);

// Command "project_record_edit_log": one row as given, without snapshot.
std::expected<void, std::string> project_record_edit_log(const DbState& state, const std::string& project_id,
                                                         const std::string& kind, const std::string& detail);

}  // namespace kerno::editing::segment_cmd
