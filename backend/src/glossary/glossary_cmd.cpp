/*
 * Stores, edits, lists, imports and deletes glossary terms in SQLite and shapes the results as
 * JSON. A single add or update goes through checked_term_write, which hands back trimmed texts
 * together with the connection the write then uses. Lists of terms and imported files end in
 * insert_glossary_rows, which applies the same checks row by row inside one transaction. Bulk
 * deletes and hot-word switches share batch_by_ids and differ only in their SQL prefix and leading
 * values. Errors travel as text in std::expected, and WriteError lives only long enough to tell a
 * duplicate term from other failures.
 */
#include "glossary/glossary_cmd.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "base/blocking_task.hpp"
#include "glossary/hotword_guard.hpp"
#include "glossary/import_terms.hpp"
#include "platform/dialogs.hpp"
#include "storage/queries.hpp"
#include "storage/transaction.hpp"
#include "utils/text.hpp"

namespace kerno::glossary::glossary_cmd {

namespace {

using utils::text::trim;

// Seven columns take six parameters: ?6 fills both timestamps, so a new row starts with equal
// creation and update times.
constexpr const char* kInsertTermSql =
    "INSERT INTO glossary_terms (term, aliases, domain, note, hotword_enabled, created_at_ms, updated_at_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)";
// term_from_row reads these columns by position, so a change of order here must be made there too.
// glossary_list appends its own WHERE and ORDER BY.
constexpr const char* kListSql =
    "SELECT id, term, aliases, created_at_ms, domain, note, updated_at_ms, hotword_enabled FROM glossary_terms";

// A failed write: the database's text, and whether the term collided with a stored one.
struct WriteError {
  std::string message;
  bool duplicate = false;
};

// Runs one write statement and returns the changed rows. The extended result code is read
// while the statement is still alive, so a UNIQUE failure is told from any other.
template <class... A>
std::expected<std::int64_t, WriteError> write(storage::Connection& conn, std::string_view sql, const A&... args) {
  auto stmt = conn.prepare(sql);
  // Only a failing step can be a collision, so prepare and bind errors leave duplicate at false.
  if (!stmt) return std::unexpected(WriteError{stmt.error().message});
  if (auto b = stmt->bind_all(args...); !b) return std::unexpected(WriteError{b.error().message});
  for (;;) {
    auto row = stmt->step();
    if (!row)
      return std::unexpected(
          WriteError{row.error().message, sqlite3_extended_errcode(conn.raw()) == SQLITE_CONSTRAINT_UNIQUE});
    if (!*row) break;
  }
  // The count belongs to the connection, so it is read before another statement runs on it. An
  // UPDATE that matches no row gives 0, which glossary_update reports as kTermNotFound.
  return conn.changes();
}

// The written texts of one term, trimmed; absent texts are empty.
struct TermFields {
  std::string term, aliases, domain, note;
};

// Expects trimmed fields, so surrounding blanks do not use up the limits.
std::optional<std::string> too_long(const TermFields& f) { return length_refusal(f.term, f.aliases, f.domain, f.note); }

// A term write ready to run: the trimmed texts (the term not empty) on a connection whose
// guard let the term and its aliases pass.
struct TermWrite {
  TermFields fields;
  storage::PooledConnection conn;
};

// Runs the checks from cheap to costly: emptiness and length need no database, so a term refused
// by them takes no connection. The guard comes last because it reads the correction memory.
std::expected<TermWrite, std::string> checked_term_write(const DbState& state, std::string_view term,
                                                         const std::optional<std::string>& aliases,
                                                         const std::optional<std::string>& domain,
                                                         const std::optional<std::string>& note) {
  // An absent text becomes an empty one. For an update this means that omitted aliases, domain or
  // note overwrite the stored value with an empty text.
  TermFields f{trim(term), trim(aliases.value_or("")), trim(domain.value_or("")), trim(note.value_or(""))};
  if (f.term.empty()) return std::unexpected(std::string(kTermEmpty));
  if (auto refusal = too_long(f)) return std::unexpected(std::move(*refusal));
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  if (auto guard = hotword_guard::reject_glossary_correction_before_texts(**conn, f.term, f.aliases); !guard)
    return std::unexpected(guard.error());
  // The connection moves out with the texts, so the caller writes on the one the guard has just
  // read from.
  return TermWrite{std::move(f), std::move(*conn)};
}

std::expected<std::int64_t, WriteError> insert_term(storage::Connection& conn, const TermFields& f, bool hotword,
                                                   std::int64_t now) {
  auto r = write(conn, kInsertTermSql, f.term, f.aliases, f.domain, f.note, hotword, now);
  if (!r) return std::unexpected(r.error());
  // The rowid is also kept per connection, so it is fetched directly after the insert.
  return conn.last_insert_rowid();
}

// Reads the current row of a statement built on kListSql; the statement must stand on a row.
GlossaryTermDto term_from_row(const storage::Statement& s) {
  // Kept in a local because it also stands in for updated_at_ms when that column is NULL.
  const std::int64_t created = s.get_int64(3);
  return GlossaryTermDto{.id = s.get_int64(0),
                         .term = s.get_text(1),
                         .aliases = s.get_text(2),
                         .domain = s.get_text(4),
                         .note = s.get_text(5),
                         .created_at_ms = created,
                         .updated_at_ms = s.get_optional_int64(6).value_or(created),
                         .hotword_enabled = s.get_int64(7) != 0};
}

// Builds the reply from the values just written, which spares reading the whole row back. The
// fields come by value so that their strings can be moved.
GlossaryTermDto term_dto(std::int64_t id, TermFields f, std::int64_t created, std::int64_t updated, bool hotword) {
  return GlossaryTermDto{.id = id,
                         .term = std::move(f.term),
                         .aliases = std::move(f.aliases),
                         .domain = std::move(f.domain),
                         .note = std::move(f.note),
                         .created_at_ms = created,
                         .updated_at_ms = updated,
                         .hotword_enabled = hotword};
}

// The prefix must end in IN, since execute_ids_in_chunks adds only the bracketed placeholders
// after it.
std::expected<GlossaryBatchResult, std::string> batch_by_ids(const DbState& state, const std::string& prefix,
                                                             const std::vector<storage::Value>& leading,
                                                             const std::vector<std::int64_t>& ids) {
  // No ids is a success with both counters at 0, and no connection is opened for it.
  if (ids.empty()) return GlossaryBatchResult{};
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto affected = execute_ids_in_chunks(**conn, prefix, leading, ids);
  if (!affected) return std::unexpected(affected.error());
  // The first counter is the number of ids as given, repeats included. Deleting {5, 5, 9} when
  // only 5 is stored gives requested 3 and affected 1.
  return GlossaryBatchResult{ids.size(), *affected};
}

}  // namespace

std::optional<std::string> length_refusal(std::string_view term, std::string_view aliases, std::string_view domain,
                                          std::string_view note) {
  using utils::text::char_count;
  // The limits are inclusive: 200 characters pass and 201 are refused. The term is tested first,
  // so its message wins when another field is too long as well.
  if (char_count(term) > kMaxTermChars) return std::string(kTermTooLong);
  for (std::string_view field : {aliases, domain, note})
    if (char_count(field) > kMaxFieldChars) return std::string(kFieldTooLong);
  return std::nullopt;
}

void to_json(Json& j, const GlossaryTermDto& t) {
  j = Json::object();
  j["id"] = t.id;
  j["term"] = t.term;
  j["aliases"] = t.aliases;
  j["domain"] = t.domain;
  j["note"] = t.note;
  j["createdAtMs"] = t.created_at_ms;
  j["updatedAtMs"] = t.updated_at_ms;
  j["hotwordEnabled"] = t.hotword_enabled;
}

void to_json(Json& j, const GlossaryBatchResult& r) {
  j = Json::object();
  j["requested"] = r.requested;
  j["affected"] = r.affected;
}

void to_json(Json& j, const GlossaryImportResult& r) {
  j = Json::object();
  // Rows with an empty term count here but in no other counter, so the other three need not add up
  // to it. Five rows with one blank, one duplicate and one wrong form give parsed 5, added 2,
  // skippedDup 1 and skippedWrongForm 1.
  j["parsed"] = r.parsed;
  j["added"] = r.added;
  j["skippedDup"] = r.skipped_dup;
  j["skippedWrongForm"] = r.skipped_wrong_form;
}

std::expected<GlossaryImportResult, std::string> insert_glossary_rows(storage::Connection& conn,
                                                                      const std::vector<insert::GlossaryInsertRow>& rows) {
  // Taken once, so all rows of one import carry the same timestamps.
  const std::int64_t now = storage::queries::now_ms();
  // Each early return below leaves the transaction uncommitted, which is what undoes the rows
  // inserted so far. SQLite refuses a BEGIN inside an open transaction, so the connection must
  // arrive without one.
  storage::transaction::Transaction tx(conn);
  if (auto r = tx.begin("BEGIN DEFERRED"); !r) return std::unexpected(r.error().message);
  GlossaryImportResult out{.parsed = rows.size()};
  for (const insert::GlossaryInsertRow& row : rows) {
    TermFields f{trim(row.term), trim(row.aliases), trim(row.domain), trim(row.note)};
    if (f.term.empty()) continue;
    // An overlong text ends the whole import, unlike a wrong form or a duplicate, and the added
    // sentence tells the user that no term was written.
    if (auto refusal = too_long(f))
      return std::unexpected(*refusal + "本次导入未写入任何术语。");
    if (!hotword_guard::reject_glossary_correction_before_texts(conn, f.term, f.aliases)) {
      ++out.skipped_wrong_form;
      continue;
    }
    // By default SQLite undoes only the statement that broke a UNIQUE constraint and keeps the
    // transaction open, so the loop can go on after a duplicate. Rows inserted earlier in the same
    // run are already visible, so a list that repeats a term collides with itself.
    auto inserted = insert_term(conn, f, row.hotword_enabled, now);
    if (inserted) {
      ++out.added;
    } else if (inserted.error().duplicate) {
      ++out.skipped_dup;
    } else {
      return std::unexpected(inserted.error().message);
    }
  }
  // The counters are returned only once the commit has succeeded; until then nothing they count is
  // lasting.
  if (auto r = tx.commit(); !r) return std::unexpected(r.error().message);
  return out;
}

std::expected<std::uint64_t, std::string> execute_ids_in_chunks(storage::Connection& conn, const std::string& prefix,
                                                                const std::vector<storage::Value>& leading,
                                                                const std::vector<std::int64_t>& ids) {
  std::uint64_t affected = 0;
  for (std::size_t start = 0; start < ids.size(); start += kIdChunk) {
    // The last slice takes what is left: 1,200 ids run as 500, 500 and 200.
    const std::size_t n = std::min(kIdChunk, ids.size() - start);
    std::string sql = prefix + " (";
    // Only placeholders enter the SQL, never the ids themselves; three ids give " (?,?,?) ".
    for (std::size_t i = 0; i < n; ++i) sql += i == 0 ? "?" : ",?";
    sql += ") ";
    auto stmt = conn.prepare(sql);
    if (!stmt) return std::unexpected(stmt.error().message);
    // SQLite numbers parameters from 1, and a bare ? takes the number after the highest one so
    // far. With ?1 and ?2 in the prefix, the first id is parameter 3, which is also where this
    // counter stands after two leading values. The leading values must therefore match the
    // prefix's parameters in number and order.
    int index = 0;
    for (const storage::Value& v : leading)
      if (auto b = stmt->bind(++index, v); !b) return std::unexpected(b.error().message);
    for (std::size_t i = start; i < start + n; ++i)
      if (auto b = stmt->bind(++index, ids[i]); !b) return std::unexpected(b.error().message);
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error().message);
      if (!*row) break;
    }
    // Added per slice, because changes() covers only the latest write. An id repeated within one
    // slice counts once, but an UPDATE counts it again when the repeat falls into another slice.
    affected += static_cast<std::uint64_t>(conn.changes());
  }
  return affected;
}

std::expected<std::vector<GlossaryTermDto>, std::string> glossary_list(const DbState& state,
                                                                       std::optional<std::string> search) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  // A search that is absent or only blanks lists the whole glossary.
  const std::string needle = trim(search.value_or(""));
  std::string sql = kListSql;
  // Both LIKE tests use ?1, so one bound pattern serves term and aliases. SQLite's LIKE ignores
  // the case of ASCII letters by default.
  sql += needle.empty() ? " ORDER BY term COLLATE NOCASE ASC"
                        : " WHERE term LIKE ?1 OR aliases LIKE ?1 ORDER BY term COLLATE NOCASE ASC";
  auto stmt = (*conn)->prepare(sql);
  if (!stmt) return std::unexpected(stmt.error().message);
  // The statement without a search has no parameter, so there is nothing to bind.
  if (!needle.empty())
    if (auto b = stmt->bind_all("%" + needle + "%"); !b) return std::unexpected(b.error().message);
  std::vector<GlossaryTermDto> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    out.push_back(term_from_row(*stmt));
  }
  return out;
}

std::expected<GlossaryTermDto, std::string> glossary_add(const DbState& state, std::string term,
                                                         std::optional<std::string> aliases,
                                                         std::optional<std::string> domain,
                                                         std::optional<std::string> note,
                                                         std::optional<bool> hotword_enabled) {
  auto checked = checked_term_write(state, term, aliases, domain, note);
  if (!checked) return std::unexpected(checked.error());
  // These names refer into checked, which keeps the connection held until the function returns.
  auto& [f, conn] = *checked;
  const std::int64_t now = storage::queries::now_ms();
  // A new term is a hot word unless the caller says otherwise.
  const bool hotword = hotword_enabled.value_or(true);
  auto id = insert_term(*conn, f, hotword, now);
  // Only a collision gets the fixed message; other failures pass on the database's text.
  if (!id) return std::unexpected(id.error().duplicate ? std::string(kTermExists) : id.error().message);
  return term_dto(*id, std::move(f), now, now, hotword);
}

std::expected<GlossaryTermDto, std::string> glossary_update(const DbState& state, std::int64_t id, std::string term,
                                                            std::optional<std::string> aliases,
                                                            std::optional<std::string> domain,
                                                            std::optional<std::string> note,
                                                            std::optional<bool> hotword_enabled) {
  auto checked = checked_term_write(state, term, aliases, domain, note);
  if (!checked) return std::unexpected(checked.error());
  auto& [f, conn] = *checked;
  const std::int64_t now = storage::queries::now_ms();
  bool hotword = false;
  if (hotword_enabled) {
    hotword = *hotword_enabled;
  } else {
    // The UPDATE below sets the flag in any case, so when the caller leaves it out the stored
    // value is read first and written back unchanged.
    auto stored = storage::queries::first_row(*conn, "SELECT hotword_enabled FROM glossary_terms WHERE id = ?1", id);
    if (!stored) return std::unexpected(stored.error());
    hotword = stored->get_int64(0) != 0;
  }
  auto changed = write(*conn,
      "UPDATE glossary_terms SET term = ?1, aliases = ?2, domain = ?3, note = ?4, hotword_enabled = ?5, "
      "updated_at_ms = ?6 WHERE id = ?7",
      f.term, f.aliases, f.domain, f.note, hotword, now, id);
  if (!changed)
    return std::unexpected(changed.error().duplicate ? std::string(kTermExists) : changed.error().message);
  // SQLite counts matched rows even when the new values equal the old ones, so 0 means that the id
  // does not exist, not that nothing differed.
  if (*changed == 0) return std::unexpected(std::string(kTermNotFound));
  // The creation time is the one part of the reply that neither the caller nor the update
  // supplies.
  auto created = storage::queries::first_row(*conn, "SELECT created_at_ms FROM glossary_terms WHERE id = ?1", id);
  if (!created) return std::unexpected(created.error());
  return term_dto(id, std::move(f), created->get_int64(0), now, hotword);
}

std::expected<void, std::string> glossary_delete(const DbState& state, std::int64_t id) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto deleted = (*conn)->execute("DELETE FROM glossary_terms WHERE id = ?1", id);
  if (!deleted) return std::unexpected(deleted.error().message);
  // A single delete reports an unknown id as an error, while the batch form only shows it as a
  // lower affected count.
  if (*deleted == 0) return std::unexpected(std::string(kTermNotFound));
  return {};
}

std::expected<GlossaryBatchResult, std::string> glossary_delete_batch(const DbState& state,
                                                                      std::vector<std::int64_t> ids) {
  // There are no leading values, so the ids are bound from parameter 1.
  return batch_by_ids(state, "DELETE FROM glossary_terms WHERE id IN", {}, ids);
}

std::expected<GlossaryBatchResult, std::string> glossary_set_hotword_batch(const DbState& state,
                                                                           std::vector<std::int64_t> ids,
                                                                           bool enabled) {
  // The leading values fill ?1 and ?2 in this order and the ids follow from 3. The new update time
  // also moves the rows to the front of the hot-word order, and rows that already had the wanted
  // flag count as affected too.
  return batch_by_ids(state, "UPDATE glossary_terms SET hotword_enabled = ?1, updated_at_ms = ?2 WHERE id IN",
                      {storage::Value(std::int64_t{enabled ? 1 : 0}), storage::Value(storage::queries::now_ms())}, ids);
}

// Unlike glossary_add, duplicates, blank entries and wrong forms do not fail the call; they are
// passed over as in a file import.
std::expected<GlossaryImportResult, std::string> glossary_add_batch(const DbState& state,
                                                                    std::vector<std::string> terms,
                                                                    std::optional<bool> hotword_enabled) {
  std::vector<insert::GlossaryInsertRow> rows;
  rows.reserve(terms.size());
  // Each bare term becomes a row without aliases, domain or note, and all share one flag, on by
  // default.
  for (std::string& term : terms)
    rows.push_back(insert::GlossaryInsertRow{std::move(term), "", "", "", hotword_enabled.value_or(true)});
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  return insert_glossary_rows(**conn, rows);
}

std::expected<hotwords::GlossaryHotwordsPreview, std::string> glossary_hotwords_preview(
    const DbState& state) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  // Runs the full build and keeps only its preview, so the counters come from the same code that
  // makes the hot-word string.
  auto build = hotwords::build_glossary_hotwords(**conn);
  if (!build) return std::unexpected(build.error());
  return std::move(build->preview);
}

std::expected<std::optional<GlossaryImportResult>, std::string> glossary_import_from_file(const DbState& state) {
  platform::dialogs::OpenDialogOptions options;
  options.filters = {{"表格", {"xlsx", "xls", "xlsm", "csv", "tsv", "txt", "ods"}}};
  const auto picked = platform::dialogs::show_open(options);
  // A cancelled dialog is a success without a result, which callers can tell apart from an error
  // and from an import that added nothing.
  if (picked.empty()) return std::nullopt;
  // Only the first chosen path is read. Parsing it before opening the database keeps a slow file
  // from holding a connection.
  auto rows = import_terms::rows_from_glossary_file(picked.front());
  if (!rows) return std::unexpected(rows.error());
  // A file without terms is an error, so it is not mistaken for a cancelled dialog.
  if (rows->empty()) return std::unexpected(std::string(import_terms::kNoTerms));
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto result = insert_glossary_rows(**conn, *rows);
  if (!result) return std::unexpected(result.error());
  return *result;
}

std::expected<std::optional<GlossaryImportResult>, std::string> glossary_import_from_file_on_pool(base::AppHandle& app,
                                                                                                  const DbState& state) {
  // The lambda holds state by reference, so state must stay alive until the pool has finished the
  // import. The file dialog runs inside it as well.
  return base::blocking_task::run_blocking_expected(app, [&] { return glossary_import_from_file(state); });
}

}  // namespace kerno::glossary::glossary_cmd
