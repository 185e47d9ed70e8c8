#pragma once
// The saved segment list kept with an edit-log row, so a file can go back to it.
// Only the newest snapshots of each file are kept.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "storage/sqlite.hpp"
#include "storage/types.hpp"

namespace kerno::editing::edit_log_snapshot {

inline constexpr std::int64_t kSnapshotsKeptPerFile = 30;
inline constexpr std::int64_t kSnapshotSchemaVersion = 1;

// Stores the list for the row and prunes the file's older snapshots.
std::expected<void, std::string> insert_snapshot(storage::Connection& conn, std::int64_t edit_log_id,
                                                 const std::string& file_id,
                                                 const std::vector<storage::types::SegmentDto>& segments);

// The row's list; "Query returned no rows" without a snapshot, "快照与当前文件不匹配"
// when it belongs to another file, "快照解析失败: …" when it cannot be read.
std::expected<std::vector<storage::types::SegmentDto>, std::string> load_snapshot(storage::Connection& conn, std::int64_t edit_log_id,
                                                                         const std::string& file_id);

}  // namespace kerno::editing::edit_log_snapshot
