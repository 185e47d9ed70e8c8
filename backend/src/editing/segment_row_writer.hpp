#pragma once
// Writing a file's segment list over its stored rows inside the caller's transaction: the
// rows as stored in one read, then only the rows that differ written (or, when the list
// names a uid twice, every row by uid).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "editing/edit_log_detail.hpp"
#include "storage/sqlite.hpp"
#include "storage/types.hpp"

namespace kerno::editing::segment_row_writer {

// A stored row's columns besides uid and text; `plain` when every column holds the
// type a save writes, so equal values mean an equal row.
struct StoredRow {
  std::int64_t id = 0;
  std::int64_t idx = 0;
  double start_sec = 0;
  double end_sec = 0;
  std::optional<double> confidence;
  std::int64_t low_confidence = 0;
  std::string detail;
  std::optional<std::string> kind;
  std::string text_stage;
  std::optional<std::string> finalize_via;
  std::string annotation;
  std::int64_t frozen = 0;
  bool plain = false;
};

struct StoredSegments {
  edit_log_detail::StoredTextMap texts;  // uid -> (idx, text), what the edit-log detail compares with
  std::unordered_map<std::string, StoredRow> rows;
};

// The file's rows in one read.
std::expected<StoredSegments, std::string> read_stored_segments(storage::Connection& conn, const std::string& file_id);

// Writes `segments` over the file's rows as `stored` holds them: only what differs, in list
// order, or every row by uid when the list names one uid twice. Stored rows the list no
// longer holds are deleted.
std::expected<void, std::string> write_segment_rows(storage::Connection& conn, const std::string& file_id,
                                                    const std::vector<storage::types::SegmentDto>& segments,
                                                    const StoredSegments& stored);

}  // namespace kerno::editing::segment_row_writer
