/*
 * Holds the shared reads and writes on projects, files and segments. Detail reads fetch one parent
 * row first and then step through its children, turning blank or unusable column values into
 * absent ones on the way. Most functions work on the caller's connection, so they can be part of a
 * larger operation; those given a state can also reach the pool and the media on disk. Listing
 * files with a state is therefore not a pure read, since it may store a missing import size.
 */
#include "storage/queries.hpp"

#include <chrono>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "storage/media_base/dir.hpp"
#include "storage/media_duration_cache.hpp"
#include "storage/segment_uid.hpp"
#include "utils/text.hpp"

namespace kerno::storage::queries {

namespace fs = std::filesystem;
using utils::text::trim;

namespace {

bool is_blank(std::string_view s) { return trim(s).empty(); }

// Zero, negative, infinite and NaN durations all count as unknown.
std::optional<double> positive_finite(std::optional<double> d) {
  if (d && std::isfinite(*d) && *d > 0) return d;
  return std::nullopt;
}

// A value that is kept comes back untrimmed; trimming serves the test alone.
std::optional<std::string> unless_blank(std::optional<std::string> s) {
  if (s && is_blank(*s)) return std::nullopt;
  return s;
}

// A text column the schema declares NOT NULL; a NULL fails like the library's type check.
std::expected<std::string, std::string> required_text(const storage::Statement& stmt, int col, const char* name) {
  // The check has to be explicit so that a NULL is reported as an error with its column instead of
  // being read as text.
  if (stmt.is_null(col)) return std::unexpected(fmt::format("Invalid column type Null at index: {}, name: {}", col, name));
  return stmt.get_text(col);
}

// A statement with its one id parameter bound.
std::expected<storage::Statement, std::string> prepared_for(storage::Connection& conn, std::string_view sql,
                                                       const std::string& id) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(id); !b) return std::unexpected(b.error().message);
  return std::move(*stmt);
}

// The three sums count segments that are real work: not a placeholder, not the whole-track
// fallback, and with text left after trimming. The first counts all of those, the second the ones
// in first proof, the third the finalized ones. A file without segments still yields one joined
// row of NULLs; its text becomes '' and fails the length test, so the sums are 0.
// list_file_summaries reads the columns by position, so the order here must match its indexes.
constexpr const char* kFileSummariesSql =
    "SELECT f.id, f.name, f.file_type, f.updated_at_ms, f.duration_sec, f.audio_path, f.import_source_size, "
    "COALESCE(SUM(CASE WHEN COALESCE(s.kind, '') != 'placeholder' "
    "AND COALESCE(s.detail, '') != 'funasr_whole_track_fallback' "
    "AND LENGTH(TRIM(COALESCE(s.text, ''))) > 0 THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN COALESCE(s.kind, '') != 'placeholder' "
    "AND COALESCE(s.detail, '') != 'funasr_whole_track_fallback' "
    "AND LENGTH(TRIM(COALESCE(s.text, ''))) > 0 "
    "AND COALESCE(NULLIF(TRIM(s.text_stage), ''), 'auto_transcribe') = 'first_proof' THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN COALESCE(s.kind, '') != 'placeholder' "
    "AND COALESCE(s.detail, '') != 'funasr_whole_track_fallback' "
    "AND LENGTH(TRIM(COALESCE(s.text, ''))) > 0 AND s.text_stage = 'finalized' THEN 1 ELSE 0 END), 0) "
    "FROM files f LEFT JOIN segments s ON s.file_id = f.id WHERE f.project_id = ?1 "
    "GROUP BY f.id ORDER BY f.created_at_ms ASC";

bool media_missing(const std::string& file_type, const std::optional<std::string>& audio_path,
                   const DbState* state) {
  // Text files have no medium to miss, whatever their path column holds.
  if (file_type == "text") return false;
  if (!audio_path || is_blank(*audio_path)) return true;
  // Without a state there is no data root to resolve against, so a path that is not blank counts
  // as present.
  if (!state) return false;
  return !media_base::dir::resolve_audio_path(state->app_data_root, trim(*audio_path)).has_value();
}

// The medium's size when the stored one is missing, written back best effort.
std::optional<std::int64_t> import_source_size(const std::string& file_id, std::optional<std::int64_t> stored,
                                               const std::optional<std::string>& audio_path,
                                               const DbState* state) {
  // A stored size of 0 or less is treated like a missing one and measured again.
  if (stored && *stored > 0) return stored;
  if (!state || !audio_path || is_blank(*audio_path)) return std::nullopt;
  auto medium = media_base::dir::resolve_audio_path(state->app_data_root, trim(*audio_path));
  if (!medium) return std::nullopt;
  std::error_code ec;
  auto size = fs::file_size(*medium, ec);
  // An empty file gives no size, so nothing is stored and the next listing measures it again.
  if (ec || size < 1) return std::nullopt;
  auto value = static_cast<std::int64_t>(size);
  // The caller is still stepping through its own query, so this takes another connection from the
  // pool. The WHERE clause repeats the test for a missing size, so a value that was stored in the
  // meantime is not overwritten. If no connection is to be had or the update fails, the measured
  // size is still returned.
  if (auto conn = open_db(*state)) {
    (void)(*conn)->execute(
        "UPDATE files SET import_source_size = ?1 WHERE id = ?2 AND (import_source_size IS NULL OR "
        "import_source_size <= 0)",
        value, file_id);
  }
  return value;
}

// Column numbers follow the SELECT in file_detail_from_conn; a column added there in the middle
// shifts the ones here.
std::expected<types::SegmentDto, std::string> segment_from_row(const storage::Statement& stmt) {
  types::SegmentDto s;
  auto uid = required_text(stmt, 0, "uid");
  auto text = required_text(stmt, 4, "text");
  auto detail = required_text(stmt, 7, "detail");
  auto stage = required_text(stmt, 9, "text_stage");
  auto annotation = required_text(stmt, 11, "annotation");
  // The first NULL in this order is the one reported.
  for (auto* r : {&uid, &text, &detail, &stage, &annotation}) {
    if (!*r) return std::unexpected(r->error());
  }
  s.uid = unless_blank(*uid);
  s.idx = static_cast<std::int32_t>(stmt.get_int64(1));
  s.start_sec = stmt.get_double(2);
  s.end_sec = stmt.get_double(3);
  s.text = *text;
  s.confidence = stmt.get_optional_double(5);
  s.low_confidence = stmt.get_int64(6) != 0;
  // Unlike the neighbouring texts, detail is tested for emptiness alone, so a detail of spaces is
  // kept.
  if (!detail->empty()) s.detail = *detail;
  s.kind = unless_blank(stmt.get_optional_text(8));
  // A blank stage leaves the value that the DTO starts with.
  if (!is_blank(*stage)) s.text_stage = *stage;
  s.finalize_via = unless_blank(stmt.get_optional_text(10));
  s.annotation = unless_blank(*annotation);
  s.frozen = stmt.get_int64(12) != 0;
  return s;
}

}  // namespace

std::expected<storage::PooledConnection, std::string> open_db(const DbState& state) { return state.pool->get(); }

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::expected<std::vector<types::FileSummary>, std::string> list_file_summaries(storage::Connection& conn,
                                                                                const std::string& project_id,
                                                                                const DbState* state) {
  auto stmt = prepared_for(conn, kFileSummariesSql, project_id);
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<types::FileSummary> files;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    types::FileSummary f;
    f.id = stmt->get_text(0);
    f.name = stmt->get_text(1);
    f.file_type = stmt->get_text(2);
    f.updated_at_ms = stmt->get_int64(3);
    // The stored duration is filtered on reading as well, so an unusable number in the row shows
    // up as unknown.
    f.duration_sec = positive_finite(stmt->get_optional_double(4));
    auto audio_path = stmt->get_optional_text(5);
    f.segment_count = stmt->get_int64(7);
    f.first_proof_count = stmt->get_int64(8);
    f.finalized_count = stmt->get_int64(9);
    // Drafts are what remains: 10 segments with 4 in first proof and 3 finalized leave 3. A
    // segment has one stage, so the two counts do not overlap, and the clamp is a mere guard
    // against a negative result.
    f.draft_count = std::max<std::int64_t>(0, f.segment_count - f.first_proof_count - f.finalized_count);
    f.media_missing = media_missing(f.file_type, audio_path, state);
    f.import_source_size = import_source_size(f.id, stmt->get_optional_int64(6), audio_path, state);
    files.push_back(std::move(f));
  }
  return files;
}

std::expected<types::ProjectDetail, std::string> project_detail_inner(storage::Connection& conn,
                                                                      const std::string& project_id,
                                                                      const DbState* state) {
  // Fails with kNoRows for an unknown id, so a project without files and a project that does not
  // exist stay distinguishable.
  auto stmt = first_row(conn,
                         "SELECT name, created_at_ms, updated_at_ms, narrator, recorded_at, location, subject, "
                         "transcriber FROM projects WHERE id = ?1",
                         project_id);
  if (!stmt) return std::unexpected(stmt.error());
  types::ProjectDetail p;
  p.id = project_id;
  p.name = stmt->get_text(0);
  p.created_at_ms = stmt->get_int64(1);
  p.updated_at_ms = stmt->get_int64(2);
  p.narrator = stmt->get_optional_text(3);
  p.recorded_at = stmt->get_optional_text(4);
  p.location = stmt->get_optional_text(5);
  p.subject = stmt->get_optional_text(6);
  p.transcriber = stmt->get_optional_text(7);
  // An error while listing the files fails the whole detail; no half-filled project is returned.
  auto files = list_file_summaries(conn, project_id, state);
  if (!files) return std::unexpected(files.error());
  p.files = std::move(*files);
  return p;
}

std::expected<types::FileDetail, std::string> file_detail_from_conn(storage::Connection& conn,
                                                                    const std::string& file_id) {
  // Reading the file row first makes an unknown id an error. The segment query alone would just
  // return an empty list.
  auto file = first_row(conn,
                         "SELECT project_id, name, file_type, audio_path, duration_sec, created_at_ms, "
                         "updated_at_ms FROM files WHERE id = ?1",
                         file_id);
  if (!file) return std::unexpected(file.error());
  types::FileDetail d;
  d.id = file_id;
  d.project_id = file->get_text(0);
  d.name = file->get_text(1);
  d.file_type = file->get_text(2);
  d.audio_path = file->get_optional_text(3);
  d.duration_sec = positive_finite(file->get_optional_double(4));
  d.created_at_ms = file->get_int64(5);
  d.updated_at_ms = file->get_int64(6);

  // The schema makes idx unique within a file, so this order has no ties.
  auto segs = prepared_for(conn,
                           "SELECT uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail, kind, "
                           "text_stage, finalize_via, annotation, frozen FROM segments WHERE file_id = ?1 "
                           "ORDER BY idx ASC",
                           file_id);
  if (!segs) return std::unexpected(segs.error());
  for (;;) {
    auto row = segs->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    auto segment = segment_from_row(*segs);
    // One unreadable segment fails the whole file, so a caller does not mistake a shortened list
    // for the full one.
    if (!segment) return std::unexpected(segment.error());
    d.segments.push_back(std::move(*segment));
  }
  return d;
}

std::expected<std::string, std::string> canonicalize_audio_storage_path(std::string_view path) {
  std::error_code ec;
  // Resolves symbolic links, "." and "..", and fails when the path does not exist, so this must be
  // called after the file is in place.
  fs::path canonical = fs::canonical(fs::path(path), ec);
  if (ec) return std::unexpected(fmt::format("无法规范化音频路径 ({}): {}", path, ec.message()));
  return utils::text::to_valid_utf8(canonical.native());
}

std::expected<void, std::string> update_file_duration_sec(storage::Connection& conn, const std::string& file_id,
                                                          double duration_sec) {
  // A refused value counts as success and leaves the stored duration alone: NaN, 0 or -1 changes
  // nothing, and the caller is not told.
  if (!std::isfinite(duration_sec) || duration_sec <= 0) return {};
  auto r = conn.execute("UPDATE files SET duration_sec = ?1 WHERE id = ?2", duration_sec, file_id);
  if (!r) return std::unexpected(r.error().message);
  return {};
}

std::expected<void, std::string> insert_segments(storage::Connection& conn, const std::string& file_id,
                                                 const std::vector<types::SegmentDto>& segments) {
  // Prepared once and run again for each segment. Columns not named here, such as kind, take their
  // defaults even when the DTO carries a value. No transaction is opened, so a failure midway
  // leaves the earlier rows in place unless the caller has one open.
  auto insert = conn.prepare(
      "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  if (!insert) return std::unexpected(insert.error().message);
  for (const auto& s : segments) {
    // An absent detail is written as '' because the column is NOT NULL; segment_from_row turns it
    // back into absent.
    auto b = insert->bind_all(file_id, segment_uid::segment_uid_or_new(s.uid), s.idx, s.start_sec, s.end_sec, s.text,
                              s.confidence, s.low_confidence, s.detail.value_or(""));
    if (!b) return std::unexpected(b.error().message);
    auto r = insert->step();
    // Reset comes before the error check so that the statement is released in either case. SQLite
    // also refuses new bindings on a statement that was stepped and not reset.
    insert->reset();
    if (!r) return std::unexpected(r.error().message);
  }
  return {};
}

std::optional<double> persist_probed_file_duration(const DbState& state, const std::string& file_id,
                                                   const fs::path& path, std::chrono::milliseconds deadline) {
  auto conn = open_db(state);
  // Having no connection looks the same to the caller as having no duration.
  if (!conn) return std::nullopt;
  auto duration = media_duration_cache::medium_duration(**conn, file_id, path, deadline);
  if (!duration) return std::nullopt;
  (void)update_file_duration_sec(**conn, file_id, *duration);
  // The duration is returned even when storing it failed.
  return duration;
}

}  // namespace kerno::storage::queries
