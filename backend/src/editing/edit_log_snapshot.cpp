/*
 * Keeps a file's whole segment list as JSON text beside an edit-log row and turns it back into
 * segments on request. Storing also trims the file's older snapshots, so a load can find nothing
 * for an old row.
 */
#include "editing/edit_log_snapshot.hpp"

#include "editing/edit_log_detail.hpp"
#include "storage/queries.hpp"
#include "utils/arg_decode.hpp"
#include "utils/json_input.hpp"

namespace kerno::editing::edit_log_snapshot {

namespace {

// Age is judged by edit_log_id: with a limit of 30 and 31 snapshots, the one with the lowest id
// goes. Both file_id conditions are needed to keep other files' snapshots out of it.
constexpr const char* kPruneSql =
    "DELETE FROM edit_log_snapshots WHERE file_id = ?1 AND edit_log_id NOT IN (\n"
    "            SELECT edit_log_id FROM edit_log_snapshots WHERE file_id = ?1\n"
    "            ORDER BY edit_log_id DESC LIMIT ?2\n"
    "        )";

}  // namespace

std::expected<void, std::string> insert_snapshot(storage::Connection& conn, std::int64_t edit_log_id,
                                                 const std::string& file_id,
                                                 const std::vector<storage::types::SegmentDto>& segments) {
  Json list = segments;
  auto text = edit_log_detail::to_compact_json(list);
  if (!text) return std::unexpected(text.error());
  auto inserted = conn.execute(
      "INSERT INTO edit_log_snapshots (edit_log_id, file_id, segments_json, segment_count, schema_version) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      edit_log_id, file_id, *text, static_cast<std::int64_t>(segments.size()), kSnapshotSchemaVersion);
  if (!inserted) return std::unexpected(inserted.error().message);
  // Pruning comes after the insert, so the new snapshot counts towards the limit.
  if (auto pruned = conn.execute(kPruneSql, file_id, kSnapshotsKeptPerFile); !pruned)
    return std::unexpected(pruned.error().message);
  return {};
}

std::expected<std::vector<storage::types::SegmentDto>, std::string> load_snapshot(storage::Connection& conn, std::int64_t edit_log_id,
                                                                         const std::string& file_id) {
  auto stmt = storage::queries::first_row(conn, "SELECT file_id, segments_json FROM edit_log_snapshots WHERE edit_log_id = ?1",
                               edit_log_id);
  if (!stmt) return std::unexpected(stmt.error());
  // The lookup uses the row id alone, so this check stops one file from receiving another's
  // segments.
  if (stmt->get_text(0) != file_id) return std::unexpected(std::string("快照与当前文件不匹配"));
  auto parsed = utils::json_input::parse(stmt->get_text(1), utils::json_input::Repeats::Note);
  if (!parsed) return std::unexpected("快照解析失败: " + parsed.error().message);
  // Valid JSON can still have the wrong shape for a segment list, so decoding has its own failure
  // under the same message prefix.
  auto segments = utils::arg_decode::decode_value<std::vector<storage::types::SegmentDto>>(*parsed);
  if (!segments) return std::unexpected("快照解析失败: " + segments.error());
  return std::move(*segments);
}

}  // namespace kerno::editing::edit_log_snapshot
