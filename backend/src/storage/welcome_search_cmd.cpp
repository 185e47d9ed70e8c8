/*
 * Searches the library in two ways. The file search runs one SQL statement over files joined to
 * their projects, built from a table of fields that settles both what is matched and which match
 * is reported. The content search trims the query, opens the database and leaves the rest to
 * content_search. like_condition and like_pattern belong together, because the pattern's
 * backslashes act as escapes only under the condition's ESCAPE clause. In both searches a blank
 * query gives an empty list before a database is opened.
 */
#include "storage/welcome_search_cmd.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "storage/content_search.hpp"
#include "storage/queries.hpp"
#include "utils/text.hpp"

namespace kerno::storage::welcome_search_cmd {

namespace {

constexpr const char* kEllipsis = "…";

// (expression, field name) in the order a file's match is reported.
constexpr std::pair<const char*, const char*> kFileFields[] = {
    {"f.name", "file_name"},
    {"p.name", "project_name"},
    {"IFNULL(p.narrator, '')", "narrator"},
    {"IFNULL(p.recorded_at, '')", "recorded_at"},
    {"IFNULL(p.location, '')", "location"},
    {"IFNULL(p.subject, '')", "subject"},
    {"IFNULL(p.transcriber, '')", "transcriber"},
};

// Each field gives one CASE arm and one OR condition on the same ?1, and the first arm that
// matches names the field: if the file name and the narrator both match, "file_name" is reported.
// A row that passed the WHERE matches some arm, so ELSE is only a fallback.
std::string file_search_sql() {
  std::string cases, conditions;
  for (const auto& [expression, field] : kFileFields) {
    cases += fmt::format("WHEN {} THEN '{}' ", like_condition(expression, "?1"), field);
    conditions += (conditions.empty() ? "" : " OR ") + like_condition(expression, "?1");
  }
  return fmt::format(
      "SELECT p.id, p.name, f.id, f.name, f.updated_at_ms, CASE {}ELSE 'file_name' END AS matched_field FROM files f "
      "INNER JOIN projects p ON p.id = f.project_id WHERE {} ORDER BY f.updated_at_ms DESC LIMIT ?2",
      cases, conditions);
}

using utils::text::char_count;
using utils::text::first_chars;

// Positions count characters, and the prefix sizes turn them into byte offsets, so a cut does not
// split a UTF-8 character. `from` must not exceed `to`, or the unsigned length would wrap.
std::string chars_between(std::string_view s, std::size_t from, std::size_t to) {
  std::size_t begin = first_chars(s, from).size();
  std::size_t end = first_chars(s, to).size();
  return std::string(s.substr(begin, end - begin));
}

}  // namespace

void to_json(Json& j, const WelcomeFileSearchHit& v) {
  j = Json::object();
  j["project_id"] = v.project_id;
  j["project_name"] = v.project_name;
  j["file_id"] = v.file_id;
  j["file_name"] = v.file_name;
  j["updated_at_ms"] = v.updated_at_ms;
  j["matched_field"] = v.matched_field;
}

void to_json(Json& j, const WelcomeContentSearchHit& v) {
  j = Json::object();
  j["project_id"] = v.project_id;
  j["project_name"] = v.project_name;
  j["file_id"] = v.file_id;
  j["file_name"] = v.file_name;
  j["segment_idx"] = v.segment_idx;
  j["start_sec"] = v.start_sec;
  j["end_sec"] = v.end_sec;
  j["snippet"] = v.snippet;
  j["char_start"] = v.char_start;
  j["char_end"] = v.char_end;
}

// Both arguments become part of the SQL text as they are, so they must be fixed fragments; the
// text searched for belongs in the bound parameter.
std::string like_condition(std::string_view expression, std::string_view parameter) {
  return fmt::format(R"({} LIKE {} ESCAPE '\' COLLATE NOCASE)", expression, parameter);
}

// For example 50%_a becomes %50\%\_a%. Going byte by byte is enough, since these ASCII bytes do
// not occur inside a multi-byte UTF-8 character.
std::string like_pattern(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') escaped += '\\';
    escaped += c;
  }
  return "%" + escaped + "%";
}

// The match is found in the lowered copy but the window is cut from the text itself, so the
// snippet keeps its letter case. Positions are carried over as character counts because lowering
// can change byte lengths. With 100 characters and a 3-character match at 40, start is 40, end 43
// and the window 16 to 67, with an ellipsis on both sides.
Snippet content_snippet(std::string_view raw_text, std::string_view query) {
  std::string text = utils::text::to_valid_utf8(raw_text);
  std::string lowered_text = utils::text::unicode_lower(text);
  std::size_t at = lowered_text.find(utils::text::unicode_lower(query));
  if (at == std::string::npos) return Snippet{chars_between(text, 0, 2 * kSnippetContextChars), 0, 0};
  std::size_t n = char_count(text);
  std::size_t start = char_count(std::string_view(lowered_text).substr(0, at));
  std::size_t end = start + char_count(query);
  std::size_t window_end = std::min(n, end + kSnippetContextChars);
  // Testing start first avoids an unsigned wrap near the beginning, and the outer min keeps the
  // begin from passing the end, as chars_between requires.
  std::size_t window_begin = std::min(start > kSnippetContextChars ? start - kSnippetContextChars : 0, window_end);
  std::string snippet = start > kSnippetContextChars ? kEllipsis : "";
  snippet += chars_between(text, window_begin, window_end);
  if (end + kSnippetContextChars < n) snippet += kEllipsis;
  // The offsets are positions in the whole text, not in the snippet.
  return Snippet{std::move(snippet), start, end};
}

std::expected<std::vector<WelcomeFileSearchHit>, std::string> welcome_search_files(const DbState& state,
                                                                                   const std::string& query,
                                                                                   std::optional<std::uint32_t> limit) {
  std::string q = utils::text::trim(query);
  if (q.empty()) return std::vector<WelcomeFileSearchHit>{};
  // Built once on the first search with a non-blank query, as the field table is constant.
  static const std::string sql = file_search_sql();
  auto conn = queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto stmt = (*conn)->prepare(sql);
  if (!stmt) return std::unexpected(stmt.error().message);
  // Bound in the order ?1 pattern, ?2 limit. A limit of 0 is kept as 0 and gives no rows; only an
  // absent one takes the default.
  if (auto b = stmt->bind_all(like_pattern(q), static_cast<std::int64_t>(limit.value_or(kDefaultFileHits))); !b)
    return std::unexpected(b.error().message);
  std::vector<WelcomeFileSearchHit> hits;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return hits;
    // The values fill the struct by position, so the SELECT columns, these indexes and the member
    // order must change together.
    hits.push_back({stmt->get_text(0), stmt->get_text(1), stmt->get_text(2), stmt->get_text(3), stmt->get_int64(4),
                    stmt->get_text(5)});
  }
}

std::expected<std::vector<WelcomeContentSearchHit>, std::string> welcome_search_content(
    const DbState& state, const std::string& query, std::optional<std::uint32_t> limit) {
  std::string q = utils::text::trim(query);
  std::size_t wanted = limit.value_or(kDefaultContentHits);
  if (q.empty()) return std::vector<WelcomeContentSearchHit>{};
  auto conn = queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  return content_search::search(**conn, q, wanted);
}

}  // namespace kerno::storage::welcome_search_cmd
