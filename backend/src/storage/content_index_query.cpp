#include "storage/content_index_query.hpp"

#include <glib.h>

#include "utils/text.hpp"

namespace kerno::storage::content_index_query {

namespace {

// An FTS5 string: double quotes around, inner double quotes doubled.
std::string fts_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The form the index stores a short query in: ASCII letters in lower case. None when a
// character has case outside ASCII, whose folding is left to the scan.
std::optional<std::string> folded_prefix(std::string_view query) {
  std::string out;
  for (const char* p = query.data(); p < query.data() + query.size(); p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (c < 0x80) {
      out += static_cast<char>(g_ascii_tolower(static_cast<gchar>(c)));
      continue;
    }
    if (g_unichar_tolower(c) != c || g_unichar_toupper(c) != c || g_unichar_totitle(c) != c) return std::nullopt;
    out.append(p, g_utf8_next_char(p) - p);
  }
  return out;
}

std::expected<CandidatePlan, std::string> short_query_plan(storage::Connection& conn, std::string_view query,
                                                           std::size_t max_terms) {
  auto prefix = folded_prefix(query);
  if (!prefix) return CandidatePlan{};
  // Above every UTF-8 continuation of the prefix.
  std::string upper = *prefix + "\xf4\x90";
  auto stmt = conn.prepare("SELECT term FROM segments_fts_terms WHERE term >= ?1 AND term < ?2");
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(*prefix, upper); !b) return std::unexpected(b.error().message);
  std::string match;
  std::size_t terms = 0;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    if (++terms > max_terms) return CandidatePlan{};
    if (!match.empty()) match += " OR ";
    match += fts_string(stmt->get_text(0));
  }
  if (terms == 0) return CandidatePlan{CandidatePlan::Kind::None, {}};
  return CandidatePlan{CandidatePlan::Kind::Match, std::move(match)};
}

}  // namespace

std::expected<CandidatePlan, std::string> plan_candidates(storage::Connection& conn, std::string_view query,
                                                          std::size_t max_terms) {
  if (!g_utf8_validate(query.data(), static_cast<gssize>(query.size()), nullptr)) return CandidatePlan{};
  std::size_t chars = utils::text::char_count(query);
  if (chars == 0) return CandidatePlan{};
  if (chars <= 2) return short_query_plan(conn, query, max_terms);
  return CandidatePlan{CandidatePlan::Kind::Match, fts_string(query)};
}

}  // namespace kerno::storage::content_index_query
