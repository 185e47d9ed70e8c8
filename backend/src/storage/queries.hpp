#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "storage/db_state.hpp"
#include "storage/duration_probe.hpp"
#include "storage/pool.hpp"
#include "storage/sqlite.hpp"
#include "storage/types.hpp"

namespace kerno::storage::queries {

// The database library's text for a query that expected one row and found none.
inline constexpr const char* kNoRows = "Query returned no rows";

// The statement positioned on its first row; no row fails with kNoRows.
template <class... A>
std::expected<storage::Statement, std::string> first_row(storage::Connection& conn, std::string_view sql, const A&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(args...); !b) return std::unexpected(b.error().message);
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error().message);
  if (!*row) return std::unexpected(std::string(kNoRows));
  return std::move(*stmt);
}

// One pooled connection for one operation; goes back to the pool when dropped.
std::expected<storage::PooledConnection, std::string> open_db(const DbState& state);

// The current instant in Unix milliseconds.
std::int64_t now_ms();

// The project with its files. `state`, when given, lets media be checked on disk.
std::expected<types::ProjectDetail, std::string> project_detail_inner(storage::Connection& conn,
                                                                      const std::string& project_id,
                                                                      const DbState* state);

// The project's files, oldest first, with their progress counters and media flags.
// With `state`, a missing import size is taken from the medium and stored.
std::expected<std::vector<types::FileSummary>, std::string> list_file_summaries(storage::Connection& conn,
                                                                                const std::string& project_id,
                                                                                const DbState* state);

// One file with all its segments in ascending idx.
std::expected<types::FileDetail, std::string> file_detail_from_conn(storage::Connection& conn,
                                                                    const std::string& file_id);

// The canonical absolute path of an existing file, as text.
std::expected<std::string, std::string> canonicalize_audio_storage_path(std::string_view path);

// Stores a finite duration above 0; any other value is not written.
std::expected<void, std::string> update_file_duration_sec(storage::Connection& conn, const std::string& file_id,
                                                          double duration_sec);

// Inserts imported segments (timing, text, confidence, detail); a blank uid gets a new one.
std::expected<void, std::string> insert_segments(storage::Connection& conn, const std::string& file_id,
                                                 const std::vector<types::SegmentDto>& segments);

// Stores the duration of `path` when one comes back (probed unless the medium is unchanged
// since it was taken) and answers it; failures are dropped (none). A probe still running at
// `deadline` is ended.
std::optional<double> persist_probed_file_duration(const DbState& state, const std::string& file_id,
                                                   const std::filesystem::path& path,
                                                   std::chrono::milliseconds deadline = duration_probe::kProbeDeadline);

}  // namespace kerno::storage::queries
