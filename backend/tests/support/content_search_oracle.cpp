/*
 * Works out the expected hits of a content search with one SQL query and a sort in memory, so its
 * result owes nothing to the order or the early stops of another search. Both entry points run the
 * same plain_search; the one given an index query only narrows the segments that are read. Each
 * matching row becomes a hit with its snippet, then the rows are sorted and finally cut to the
 * wanted number. A database error at any step comes back as its message.
 */
#include "support/content_search_oracle.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include <fmt/format.h>

namespace kerno::testing {

namespace {

namespace search_cmd = storage::welcome_search_cmd;
using storage::content_search::Hits;

// Every hit of every file, then ordered and cut: no early stop, nothing carried between files.
std::expected<Hits, std::string> plain_search(storage::Connection& conn, const std::string& query,
                                              const std::optional<std::string>& match, std::size_t wanted) {
  // ?2 is in the text only when a match is given, so the number of values bound below has to
  // follow the same choice.
  const std::string only_candidates =
      match ? " AND s.id IN (SELECT rowid FROM segments_fts WHERE segments_fts MATCH ?2)" : "";
  auto stmt = conn.prepare(fmt::format(
      "SELECT f.updated_at_ms, p.id, p.name, f.id, f.name, s.idx, s.start_sec, s.end_sec, s.text "
      "FROM segments s JOIN files f ON f.id = s.file_id JOIN projects p ON p.id = f.project_id WHERE {}{}",
      search_cmd::like_condition("s.text", "?1"), only_candidates));
  if (!stmt) return std::unexpected(stmt.error().message);
  auto bound = match ? stmt->bind_all(search_cmd::like_pattern(query), *match)
                     : stmt->bind_all(search_cmd::like_pattern(query));
  if (!bound) return std::unexpected(bound.error().message);
  // The change time travels beside the hit only for the sort and is dropped afterwards.
  struct Row {
    std::int64_t changed;
    search_cmd::WelcomeContentSearchHit hit;
  };
  std::vector<Row> rows;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    auto snip = search_cmd::content_snippet(stmt->get_text(8), query);
    rows.push_back({stmt->get_int64(0),
                    {stmt->get_text(1), stmt->get_text(2), stmt->get_text(3), stmt->get_text(4), stmt->get_int64(5),
                     stmt->get_double(6), stmt->get_double(7), std::move(snip.text), snip.char_start, snip.char_end}});
  }
  // Newest change first, then the lower idx; the file id decides only between equal idx. With
  // files a and b both changed at 100 and each matching at idx 0 and 1, the order is a0, b0, a1,
  // b1.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.changed != b.changed) return a.changed > b.changed;
    if (a.hit.segment_idx != b.hit.segment_idx) return a.hit.segment_idx < b.hit.segment_idx;
    return a.hit.file_id < b.hit.file_id;
  });
  Hits hits;
  for (auto& row : rows) {
    // The cut has to follow the sort, as the query returns rows in no set order. A wanted of 0
    // gives no hits.
    if (hits.size() >= wanted) break;
    hits.push_back(std::move(row.hit));
  }
  return hits;
}

}  // namespace

std::expected<Hits, std::string> search_by_scan(storage::Connection& conn, const std::string& query,
                                                std::size_t wanted) {
  return plain_search(conn, query, std::nullopt, wanted);
}

std::expected<Hits, std::string> search_in_candidates(storage::Connection& conn, const std::string& query,
                                                      const std::string& match, std::size_t wanted) {
  return plain_search(conn, query, match, wanted);
}

}  // namespace kerno::testing
