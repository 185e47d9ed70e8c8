/*
 * Stores a segment list over a file's rows in the segments table, with the uid tying a segment to
 * its row. The caller reads the rows first and hands that result to the write, which relies on it
 * still matching the table. The usual path compares and writes the differences; when the list
 * repeats a uid, that path gives up before touching the table and a second one rewrites the rows
 * from the list alone. Both move old indexes out of the way before assigning new ones. Nothing is
 * rolled back here on an error, so the caller's transaction has to undo earlier statements.
 */
#include "editing/segment_row_writer.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "storage/queries.hpp"
#include "storage/segment_uid.hpp"
#include "utils/text.hpp"

namespace kerno::editing::segment_row_writer {

namespace {

using utils::text::trim;
using storage::queries::first_row;
using storage::types::SegmentDto;

std::string db_text(const storage::SqliteError& e) { return e.message; }

// The lowest idx the file's rows hold, 0 when it has none below 0.
std::expected<std::int64_t, std::string> lowest_stored_idx(storage::Connection& conn, const std::string& file_id) {
  auto row = first_row(conn, "SELECT MIN(idx) FROM segments WHERE file_id = ?1", file_id);
  if (!row) return std::unexpected(row.error());
  // MIN over no rows still yields one row, holding NULL, so a file without segments takes the null
  // branch. Stored indexes 3 and 4 give 0; -2 and 4 give -2.
  return row->is_null(0) ? 0 : std::min<std::int64_t>(0, row->get_int64(0));
}

// Trimming only decides whether the value is blank; a value that passes is returned untrimmed, so
// " a " stays " a ".
std::optional<std::string> unless_blank(const std::optional<std::string>& s) {
  if (!s || trim(*s).empty()) return std::nullopt;
  return s;
}

// The values a segment is written with, beside the ones it carries as they are.
struct RowValues {
  // Borrowed: the segment list has to outlive this struct and must not be reallocated while it is
  // in use.
  const SegmentDto* segment = nullptr;
  std::string uid;
  std::string detail;
  std::optional<std::string> kind;
  std::string text_stage;
  std::optional<std::string> finalize_via;
  std::string annotation;
};

// Normalises the values in one place, so the comparison and both statements work with the same
// ones; otherwise a blank kind could differ from its stored form at each save. The uid is settled
// here once and kept, so matching and writing agree on it.
RowValues row_values(const SegmentDto& s) {
  return RowValues{&s,
                   storage::segment_uid::segment_uid_or_new(s.uid),
                   s.detail.value_or(""),
                   unless_blank(s.kind),
                   trim(s.text_stage).empty() ? storage::types::default_segment_text_stage() : s.text_stage,
                   unless_blank(s.finalize_via),
                   s.annotation ? trim(*s.annotation) : std::string()};
}

// `plain` is required because the getters convert: a column of another type could read as an equal
// value. Times are compared exactly, so a difference in the last bit counts as a change. The flags
// are compared as integers, so a stored 2 does not equal true and the row is rewritten. The uid is
// left out since the caller found the row by it.
bool same_row(const StoredRow& row, const std::string& stored_text, const RowValues& v) {
  const SegmentDto& s = *v.segment;
  return row.plain && row.idx == s.idx && row.start_sec == s.start_sec && row.end_sec == s.end_sec &&
         stored_text == s.text && row.confidence == s.confidence && row.low_confidence == (s.low_confidence ? 1 : 0) &&
         row.detail == v.detail && row.kind == v.kind && row.text_stage == v.text_stage &&
         row.finalize_via == v.finalize_via && row.annotation == v.annotation && row.frozen == (s.frozen ? 1 : 0);
}

struct SegmentStatements {
  storage::Statement update;
  storage::Statement insert;
};

std::expected<SegmentStatements, std::string> segment_statements(storage::Connection& conn) {
  auto update = conn.prepare(
      "UPDATE segments SET idx = ?1, start_sec = ?2, end_sec = ?3, text = ?4, confidence = ?5, low_confidence = ?6, "
      "detail = ?7, kind = ?8, text_stage = ?9, finalize_via = ?10, annotation = ?11, frozen = ?12 "
      "WHERE file_id = ?13 AND uid = ?14");
  if (!update) return std::unexpected(db_text(update.error()));
  auto insert = conn.prepare(
      "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail, kind, "
      "text_stage, finalize_via, annotation, frozen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
      "?14)");
  if (!insert) return std::unexpected(db_text(insert.error()));
  return SegmentStatements{std::move(*update), std::move(*insert)};
}

// The reset comes before the result is checked, so the statement can be bound again for the next
// row; SQLite refuses to bind one that has been stepped and not reset.
std::expected<void, std::string> run_statement(storage::Statement& stmt) {
  auto r = stmt.step();
  stmt.reset();
  if (!r) return std::unexpected(db_text(r.error()));
  return {};
}

// File and uid are bound last because they belong to the WHERE clause. Matching no row is not an
// error here; `replace_segment_rows` detects that case through the change count.
std::expected<void, std::string> update_row(storage::Statement& update, const std::string& file_id, const RowValues& v) {
  const SegmentDto& s = *v.segment;
  if (auto b = update.bind_all(s.idx, s.start_sec, s.end_sec, s.text, s.confidence, s.low_confidence, v.detail, v.kind,
                               v.text_stage, v.finalize_via, v.annotation, s.frozen, file_id, v.uid);
      !b)
    return std::unexpected(db_text(b.error()));
  return run_statement(update);
}

// File and uid come first here, unlike in `update_row`. A new column has to be added to both SQL
// texts, both bind lists, `same_row` and the read.
std::expected<void, std::string> insert_row(storage::Statement& insert, const std::string& file_id, const RowValues& v) {
  const SegmentDto& s = *v.segment;
  if (auto b = insert.bind_all(file_id, v.uid, s.idx, s.start_sec, s.end_sec, s.text, s.confidence, s.low_confidence,
                               v.detail, v.kind, v.text_stage, v.finalize_via, v.annotation, s.frozen);
      !b)
    return std::unexpected(db_text(b.error()));
  return run_statement(insert);
}

// Writes only what differs from the stored rows: rows the list no longer holds are
// deleted, rows whose values changed are updated and new uids inserted, in list order;
// equal rows are left alone. Changed rows that move to another idx are first parked
// below every old and new idx, so the list may reuse any index. Yields false, writing
// nothing, when the list names one uid twice (left to `replace_segment_rows`).
std::expected<bool, std::string> write_changed_rows(storage::Connection& conn, const std::string& file_id,
                                                    const std::vector<SegmentDto>& segments,
                                                    const StoredSegments& stored) {
  std::vector<RowValues> values;
  // Needed for correctness too: `kept` holds views into these uid strings, and growing the vector
  // would move short strings stored inside the elements, leaving the views dangling.
  values.reserve(segments.size());
  std::unordered_set<std::string_view> kept;
  kept.reserve(segments.size());
  for (const auto& s : segments) {
    values.push_back(row_values(s));
    if (!kept.insert(values.back().uid).second) return false;
  }

  if (kept.empty()) {
    if (auto r = conn.execute("DELETE FROM segments WHERE file_id = ?1", file_id); !r)
      return std::unexpected(db_text(r.error()));
  } else {
    // Removal runs before the updates and inserts, so an index held by a dropped row is free when
    // a remaining segment takes it.
    auto remove = conn.prepare("DELETE FROM segments WHERE id = ?1");
    if (!remove) return std::unexpected(db_text(remove.error()));
    for (const auto& [uid, row] : stored.rows) {
      if (kept.contains(uid)) continue;
      if (auto b = remove->bind_all(row.id); !b) return std::unexpected(db_text(b.error()));
      if (auto r = run_statement(*remove); !r) return std::unexpected(r.error());
    }
  }

  // The floor takes in both old and new indexes, so a value below it collides with neither. It
  // starts at 0: stored 0, 1, 2 and new 0, 1 leave it at 0, and parking begins at -1.
  std::int64_t floor = 0;
  for (const auto& [uid, row] : stored.rows) floor = std::min(floor, row.idx);
  for (const auto& s : segments) floor = std::min<std::int64_t>(floor, s.idx);
  enum class Write { None, Update, Insert };
  // Insert is the starting value, so a uid without a stored row simply keeps it.
  std::vector<Write> writes(values.size(), Write::Insert);
  std::vector<std::int64_t> parked;
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto row = stored.rows.find(values[i].uid);
    if (row == stored.rows.end()) continue;
    // `at` throws on a missing key, so both maps in `stored` must hold the same uids, as
    // `read_stored_segments` fills them.
    bool same = same_row(row->second, stored.texts.at(values[i].uid).text, values[i]);
    writes[i] = same ? Write::None : Write::Update;
    // Swapping shows why parking is needed: with a at 0 and b at 1, a list giving b 0 and a 1
    // would write b to 0 while a still holds it. Parked at -1 and -2 first, both can be written in
    // list order.
    if (!same && row->second.idx != values[i].segment->idx) parked.push_back(row->second.id);
  }
  if (!parked.empty()) {
    auto park = conn.prepare("UPDATE segments SET idx = ?1 WHERE id = ?2");
    if (!park) return std::unexpected(db_text(park.error()));
    for (std::size_t k = 0; k < parked.size(); ++k) {
      if (auto b = park->bind_all(floor - 1 - static_cast<std::int64_t>(k), parked[k]); !b)
        return std::unexpected(db_text(b.error()));
      if (auto r = run_statement(*park); !r) return std::unexpected(r.error());
    }
  }

  auto stmts = segment_statements(conn);
  if (!stmts) return std::unexpected(stmts.error());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (writes[i] == Write::None) continue;
    auto r = writes[i] == Write::Update ? update_row(stmts->update, file_id, values[i])
                                        : insert_row(stmts->insert, file_id, values[i]);
    if (!r) return std::unexpected(r.error());
  }
  return true;
}

// Writes every segment by uid (update, else insert). Stored rows are first parked at
// distinct indexes below every old and new idx, so the new list may reuse any index;
// rows still parked afterwards are the ones the list no longer holds.
std::expected<void, std::string> replace_segment_rows(storage::Connection& conn, const std::string& file_id,
                                                      const std::vector<SegmentDto>& segments) {
  auto lowest = lowest_stored_idx(conn, file_id);
  if (!lowest) return std::unexpected(lowest.error());
  std::int64_t floor = *lowest;
  for (const auto& s : segments) floor = std::min<std::int64_t>(floor, s.idx);

  // Row ids are distinct, so the parked indexes are too, and positive ids put them below the
  // floor: floor 0 with ids 7 and 9 gives -7 and -9.
  if (auto r = conn.execute("UPDATE segments SET idx = ?1 - id WHERE file_id = ?2", floor, file_id); !r)
    return std::unexpected(db_text(r.error()));

  auto stmts = segment_statements(conn);
  if (!stmts) return std::unexpected(stmts.error());
  for (const auto& s : segments) {
    RowValues v = row_values(s);
    if (auto r = update_row(stmts->update, file_id, v); !r) return r;
    // Must directly follow the update, since it reports on the latest statement. For a repeated
    // uid the second segment updates the row written for the first, so the last one in the list
    // wins.
    if (conn.changes() > 0) continue;
    if (auto r = insert_row(stmts->insert, file_id, v); !r) return r;
  }

  // Strictly below, because a rewritten segment may sit on the floor itself: with a new idx of -2
  // the floor is -2 and parked rows are at -3 or lower.
  if (auto r = conn.execute("DELETE FROM segments WHERE file_id = ?1 AND idx < ?2", file_id, floor); !r)
    return std::unexpected(db_text(r.error()));
  return {};
}
}  // namespace

std::expected<StoredSegments, std::string> read_stored_segments(storage::Connection& conn, const std::string& file_id) {
  // The getters below address these columns by position, so the two must change together. SQLite
  // types belong to values rather than columns, hence the typeof test in the last one.
  auto stmt = conn.prepare(
      "SELECT uid, idx, text, id, start_sec, end_sec, confidence, low_confidence, detail, kind, text_stage, "
      "finalize_via, annotation, frozen, (typeof(idx) = 'integer' AND typeof(start_sec) = 'real' AND "
      "typeof(end_sec) = 'real' AND typeof(text) = 'text' AND typeof(confidence) IN ('real', 'null') AND "
      "typeof(low_confidence) = 'integer' AND typeof(detail) = 'text' AND typeof(kind) IN ('text', 'null') AND "
      "typeof(text_stage) = 'text' AND typeof(finalize_via) IN ('text', 'null') AND typeof(annotation) = 'text' AND "
      "typeof(frozen) = 'integer') FROM segments WHERE file_id = ?1");
  if (!stmt) return std::unexpected(db_text(stmt.error()));
  if (auto b = stmt->bind_all(file_id); !b) return std::unexpected(db_text(b.error()));
  StoredSegments out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(db_text(row.error()));
    if (!*row) return out;
    std::string uid = stmt->get_text(0);
    std::int64_t idx = stmt->get_int64(1);
    out.texts.insert_or_assign(uid, edit_log_detail::StoredSegmentText{static_cast<std::int32_t>(idx),
                                                                       stmt->get_text(2)});
    // The uid is moved here, so this has to stay after the insertion into `texts`, which still
    // copies it.
    out.rows.insert_or_assign(
        std::move(uid),
        StoredRow{stmt->get_int64(3), idx, stmt->get_double(4), stmt->get_double(5), stmt->get_optional_double(6),
                  stmt->get_int64(7), stmt->get_text(8), stmt->get_optional_text(9), stmt->get_text(10),
                  stmt->get_optional_text(11), stmt->get_text(12), stmt->get_int64(13), stmt->get_int64(14) != 0});
  }
}

std::expected<void, std::string> write_segment_rows(storage::Connection& conn, const std::string& file_id,
                                                    const std::vector<SegmentDto>& segments,
                                                    const StoredSegments& stored) {
  auto written = write_changed_rows(conn, file_id, segments, stored);
  if (!written) return std::unexpected(written.error());
  // False means a repeated uid with nothing written yet, so the full rewrite starts from untouched
  // rows.
  if (*written) return {};
  return replace_segment_rows(conn, file_id, segments);
}

}  // namespace kerno::editing::segment_row_writer
