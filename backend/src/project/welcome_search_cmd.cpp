/*
 * Searches the stored projects for a typed query: file names and project details through one SQL
 * statement, segment text through either a full-text index or a file-by-file scan. Both searches
 * trim the query, return nothing for a blank one and match with an escaped LIKE pattern. The
 * content search first asks for a candidate plan, which decides the path. Both paths apply the
 * same LIKE test and order hits by newest-changed file, then segment idx, then file id. Each
 * content hit carries a snippet cut around the first match in its segment.
 */
#include "project/welcome_search_cmd.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "project/content_index_query.hpp"
#include "project/utils.hpp"
#include "utils/text.hpp"

namespace kerno::project::welcome_search_cmd {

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

// The ESCAPE character must stay the backslash that like_pattern puts before wildcards. The
// expression enters the SQL as written, so pass only constants here and bind user text through the
// parameter.
std::string like_clause(const char* expression, const char* parameter = "?1") {
  return fmt::format(R"({} LIKE {} ESCAPE '\' COLLATE NOCASE)", expression, parameter);
}

// Builds the CASE and the WHERE from the same clauses, so a returned row has at least one matching
// field and the CASE names the first one in kFileFields order. A file whose own name and project
// name both match is reported as file_name.
std::string file_search_sql() {
  std::string cases, conditions;
  for (const auto& [expression, field] : kFileFields) {
    cases += fmt::format("WHEN {} THEN '{}' ", like_clause(expression), field);
    conditions += (conditions.empty() ? "" : " OR ") + like_clause(expression);
  }
  return fmt::format(
      "SELECT p.id, p.name, f.id, f.name, f.updated_at_ms, CASE {}ELSE 'file_name' END AS matched_field FROM files f "
      "INNER JOIN projects p ON p.id = f.project_id WHERE {} ORDER BY f.updated_at_ms DESC LIMIT ?2",
      cases, conditions);
}

// Files newest-changed first; their matching segments are read file by file, so a
// search stops as soon as the limit is reached instead of sorting every match. Files
// changed at the same instant come in id order, so their hits of equal idx do too.
constexpr const char* kFilesByChangeSql =
    "SELECT p.id, p.name, f.id, f.name, f.updated_at_ms FROM files f JOIN projects p ON p.id = f.project_id "
    "ORDER BY f.updated_at_ms DESC, f.id ASC";

// The same hits and order, read only among the index's candidates.
const std::string kCandidateHitsSql = fmt::format(
    "SELECT p.id, p.name, f.id, f.name, s.idx, s.start_sec, s.end_sec, s.text FROM segments s "
    "JOIN files f ON f.id = s.file_id JOIN projects p ON p.id = f.project_id "
    "WHERE s.id IN (SELECT rowid FROM segments_fts WHERE segments_fts MATCH ?3) AND {} "
    "ORDER BY f.updated_at_ms DESC, s.idx ASC, f.id ASC LIMIT ?2",
    like_clause("s.text"));

// Above this many candidates the file-by-file reading, which stops at the limit, is
// the quicker one.
constexpr std::size_t kIndexedCandidateCap = 20'000;
// A two-character query followed by more distinct characters than this is common
// enough for the file-by-file reading.
constexpr std::size_t kTwoCharacterTermCap = 2'000;

// Takes the file id as ?1, the pattern as ?2 and the limit as ?3, unlike the other searches, where
// the pattern is ?1.
const std::string kFileSegmentsSql = fmt::format(
    "SELECT idx, start_sec, end_sec, text FROM segments WHERE file_id = ?1 AND {} ORDER BY idx ASC LIMIT ?3",
    like_clause("text", "?2"));

using kerno::utils::text::char_count;
using kerno::utils::text::first_chars;

// Cuts by character positions, not bytes: the byte sizes of the two prefixes give the slice. For
// "aéb" from 1 to 2 the prefixes take 1 and 3 bytes, so the result is the two bytes of "é". Needs
// from <= to, or the unsigned length wraps.
std::string chars_between(std::string_view s, std::size_t from, std::size_t to) {
  std::size_t begin = first_chars(s, from).size();
  std::size_t end = first_chars(s, to).size();
  return std::string(s.substr(begin, end - begin));
}

// Holds what each hit repeats about its file, so the per-file segment query needs no joins.
struct FileRef {
  std::string project_id;
  std::string project_name;
  std::string file_id;
  std::string file_name;
  std::int64_t updated_at_ms = 0;
};

// Reads the whole file list before any segment is searched. The caller relies on its order: files
// with equal updated_at_ms must be neighbours to form one group.
std::expected<std::vector<FileRef>, std::string> files_by_change(db::Connection& conn) {
  auto stmt = conn.prepare(kFilesByChangeSql);
  if (!stmt) return std::unexpected(stmt.error().message);
  std::vector<FileRef> files;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return files;
    files.push_back({stmt->get_text(0), stmt->get_text(1), stmt->get_text(2), stmt->get_text(3), stmt->get_int64(4)});
  }
}

// Appends the file's matching segments, at most `limit`, in idx order.
std::expected<void, std::string> append_file_hits(db::Statement& stmt, const FileRef& file,
                                                  const std::string& pattern, const std::string& query,
                                                  std::size_t limit, std::vector<WelcomeContentSearchHit>& out) {
  // One prepared statement serves all files, and SQLite takes new bindings only after a stepped
  // statement is reset.
  stmt.reset();
  if (auto b = stmt.bind_all(file.file_id, pattern, static_cast<std::int64_t>(limit)); !b)
    return std::unexpected(b.error().message);
  for (;;) {
    auto row = stmt.step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return {};
    Snippet snip = content_snippet(stmt.get_text(3), query);
    out.push_back({file.project_id, file.project_name, file.file_id, file.file_name, stmt.get_int64(0),
                   stmt.get_double(1), stmt.get_double(2), std::move(snip.text), snip.char_start, snip.char_end});
  }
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

// char_start and char_end count characters in the whole segment text, not in the snippet, so they
// can't be used as offsets into the snippet.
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

// Escapes the LIKE wildcards and the escape character itself so they match literally: 50%_a
// becomes %50\%\_a%. An empty text gives %%, which matches any non-null value, hence the callers'
// check for a blank query.
std::string like_pattern(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') escaped += '\\';
    escaped += c;
  }
  return "%" + escaped + "%";
}

// Finds the first match ignoring case and keeps kSnippetContextChars characters on either side,
// with an ellipsis where text was cut. If the context were 10, a 3-character match at 20 in a text
// of 50 would give the window 10 to 33, an ellipsis at both ends and the range 20 to 23.
Snippet content_snippet(std::string_view raw_text, std::string_view query) {
  std::string text = kerno::utils::text::to_valid_utf8(raw_text);
  std::string lowered_text = kerno::utils::text::unicode_lower(text);
  std::size_t at = lowered_text.find(kerno::utils::text::unicode_lower(query));
  // Without a match the snippet is the start of the text, and the empty range 0 to 0 marks
  // nothing.
  if (at == std::string::npos) return Snippet{chars_between(text, 0, 2 * kSnippetContextChars), 0, 0};
  std::size_t n = char_count(text);
  // The byte offset belongs to the lowered text, where a character may take a different number of
  // bytes, so it is turned into a character count before it is applied to the original.
  std::size_t start = char_count(std::string_view(lowered_text).substr(0, at));
  std::size_t end = start + char_count(query);
  std::size_t window_end = std::min(n, end + kSnippetContextChars);
  // Capping at window_end keeps the order chars_between needs, even if start lies past the end of
  // the text.
  std::size_t window_begin = std::min(start > kSnippetContextChars ? start - kSnippetContextChars : 0, window_end);
  std::string snippet = start > kSnippetContextChars ? kEllipsis : "";
  snippet += chars_between(text, window_begin, window_end);
  if (end + kSnippetContextChars < n) snippet += kEllipsis;
  return Snippet{std::move(snippet), start, end};
}

std::expected<std::vector<WelcomeFileSearchHit>, std::string> welcome_search_files(const DbState& state,
                                                                                   const std::string& query,
                                                                                   std::optional<std::uint32_t> limit) {
  std::string q = kerno::utils::text::trim(query);
  if (q.empty()) return std::vector<WelcomeFileSearchHit>{};
  // Built on the first search and then reused, since the statement depends only on constants.
  static const std::string sql = file_search_sql();
  auto conn = utils::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto stmt = (*conn)->prepare(sql);
  if (!stmt) return std::unexpected(stmt.error().message);
  // Widening the unsigned limit keeps it non-negative; SQLite treats a negative LIMIT as no limit.
  if (auto b = stmt->bind_all(like_pattern(q), static_cast<std::int64_t>(limit.value_or(kDefaultFileHits))); !b)
    return std::unexpected(b.error().message);
  std::vector<WelcomeFileSearchHit> hits;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return hits;
    hits.push_back({stmt->get_text(0), stmt->get_text(1), stmt->get_text(2), stmt->get_text(3), stmt->get_int64(4),
                    stmt->get_text(5)});
  }
}

std::expected<std::vector<WelcomeContentSearchHit>, std::string> search_content_by_scan(db::Connection& conn,
                                                                                      const std::string& query,
                                                                                      std::size_t wanted) {
  std::vector<WelcomeContentSearchHit> hits;
  std::string pattern = like_pattern(query);
  auto files = files_by_change(conn);
  if (!files) return std::unexpected(files.error());
  auto stmt = conn.prepare(kFileSegmentsSql);
  if (!stmt) return std::unexpected(stmt.error().message);
  // Files changed at the same instant form one group whose hits are ordered by idx.
  for (std::size_t i = 0; i < files->size() && hits.size() < wanted;) {
    std::size_t end = i;
    while (end < files->size() && (*files)[end].updated_at_ms == (*files)[i].updated_at_ms) ++end;
    // Each file may supply up to all the remaining hits, since one file's low idx values can fill
    // the whole rest.
    std::size_t remaining = wanted - hits.size();
    std::vector<WelcomeContentSearchHit> group;
    for (std::size_t k = i; k < end; ++k)
      if (auto r = append_file_hits(*stmt, (*files)[k], pattern, query, remaining, group); !r)
        return std::unexpected(r.error());
    // The group is read in full before it is cut, as a later file may hold lower idx values. With
    // 3 hits left, file A matching at 0 and 4 and file B at 0 and 2 give A0, B0, B2. The stable
    // sort keeps A0 before B0, following the id order of the files.
    std::stable_sort(group.begin(), group.end(),
                     [](const auto& a, const auto& b) { return a.segment_idx < b.segment_idx; });
    if (group.size() > remaining) group.resize(remaining);
    std::move(group.begin(), group.end(), std::back_inserter(hits));
    i = end;
  }
  return hits;
}

// The index only narrows the rows; the LIKE test in the statement still decides what is a hit.
// Sorting and limiting happen in SQL, so snippets are built only for returned rows.
std::expected<std::vector<WelcomeContentSearchHit>, std::string> search_content_in_candidates(
    db::Connection& conn, const std::string& query, const std::string& match, std::size_t wanted) {
  auto stmt = conn.prepare(kCandidateHitsSql);
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(like_pattern(query), static_cast<std::int64_t>(wanted), match); !b)
    return std::unexpected(b.error().message);
  std::vector<WelcomeContentSearchHit> hits;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return hits;
    Snippet snip = content_snippet(stmt->get_text(7), query);
    hits.push_back({stmt->get_text(0), stmt->get_text(1), stmt->get_text(2), stmt->get_text(3), stmt->get_int64(4),
                    stmt->get_double(5), stmt->get_double(6), std::move(snip.text), snip.char_start, snip.char_end});
  }
}

std::expected<std::vector<WelcomeContentSearchHit>, std::string> welcome_search_content(
    const DbState& state, const std::string& query, std::optional<std::uint32_t> limit) {
  std::string q = kerno::utils::text::trim(query);
  std::size_t wanted = limit.value_or(kDefaultContentHits);
  if (q.empty()) return std::vector<WelcomeContentSearchHit>{};
  auto conn = utils::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  namespace index = content_index_query;
  auto plan = index::plan_candidates(**conn, q, kTwoCharacterTermCap);
  if (!plan) return std::unexpected(plan.error());
  // A None plan ends the search with no hits, and a plan that is neither None nor Match falls
  // through to the scan.
  if (plan->kind == index::CandidatePlan::Kind::None) return std::vector<WelcomeContentSearchHit>{};
  if (plan->kind == index::CandidatePlan::Kind::Match) {
    // Asking for one more than the cap lets the count show that it was exceeded: 20,000 candidates
    // still use the index, 20,001 go to the scan.
    auto count = index::count_candidates(**conn, plan->match, kIndexedCandidateCap + 1);
    if (!count) return std::unexpected(count.error());
    if (*count <= kIndexedCandidateCap) return search_content_in_candidates(**conn, q, plan->match, wanted);
  }
  return search_content_by_scan(**conn, q, wanted);
}

}  // namespace kerno::project::welcome_search_cmd
