/*
 * Reads the correction_memory and glossary_terms tables to turn pairs that were confirmed often
 * enough into hints and suggestions, and in one case into a new glossary row. Whether a term is
 * already known is decided in glossary_contains_term alone, which the automatic addition and both
 * suggestion lists call, so they agree on it. Database errors travel up as their message text.
 * Nothing is kept between calls; the statements run on the caller's connection.
 */
#include "glossary/correction/hints.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "glossary/aliases.hpp"
#include "glossary/hotword_guard.hpp"
#include "utils/text.hpp"

namespace kerno::glossary::correction::hints {

namespace {

using utils::text::trim;
using types::GlossaryLearnPromptRow;
using types::kStableHitCount;

constexpr std::array<std::string_view, 4> kContainsAliasSeparators = {",", ";", "，", "；"};

// Pieces are trimmed after the cut, so "ab, cd" matches "cd"; `text` must come in trimmed already,
// and case counts.
bool alias_piece_equals(std::string_view aliases, std::string_view text) {
  // A name before :: is looked up among namespaces and types only, so the parameter does not hide
  // the namespace of the same name.
  return std::ranges::any_of(aliases::split_at_any(aliases, kContainsAliasSeparators),
                             [&](const std::string& piece) { return trim(piece) == text; });
}

// The grouped right forms of `sql` (bound with the stable threshold), kept when the
// glossary does not hold them yet.
std::expected<std::vector<GlossaryLearnPromptRow>, std::string> right_forms_missing_from_glossary(
    storage::Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(kStableHitCount); !b) return std::unexpected(b.error().message);
  std::vector<GlossaryLearnPromptRow> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    std::string after = trim(stmt->get_text(0));
    // The trim() in the SQL strips only spaces, so emptiness is tested again on the text as
    // trimmed here.
    if (after.empty()) continue;
    // This runs a second statement while the outer one still stands on its row. It scans the
    // glossary once per candidate, which the small LIMIT of the queries keeps affordable.
    auto contained = glossary_contains_term(conn, after);
    if (!contained) return std::unexpected(contained.error());
    // Known forms drop out after the SQL LIMIT has been applied: of 8 rows read with 3 already
    // known, 5 are returned.
    if (*contained) continue;
    out.push_back(GlossaryLearnPromptRow{.after_text = std::move(after),
                                         .hit_count = static_cast<std::int32_t>(stmt->get_int64(1)),
                                         .sample_before = trim(stmt->get_text(2))});
  }
  return out;
}

}  // namespace

std::expected<bool, std::string> glossary_contains_term(storage::Connection& conn, std::string_view text) {
  const std::string wanted = trim(text);
  // Callers read true as "nothing to add", so a blank text ends here without a query.
  if (wanted.empty()) return true;
  auto stmt = conn.prepare("SELECT term, aliases FROM glossary_terms WHERE trim(term) != ''");
  if (!stmt) return std::unexpected(stmt.error().message);
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return false;
    if (trim(stmt->get_text(0)) == wanted || alias_piece_equals(stmt->get_text(1), wanted)) return true;
  }
}

std::expected<bool, std::string> maybe_auto_add_glossary_for_memory_hit(storage::Connection& conn,
                                                                        std::string_view right_form,
                                                                        std::int32_t hit_count, std::int64_t now_ms) {
  // At least, not exactly, the threshold: a term refused at 3 hits is tried again at 4, while one
  // already added is stopped by the contained check below.
  if (hit_count < kStableHitCount) return false;
  const std::string term = trim(right_form);
  if (term.empty()) return false;
  auto contained = glossary_contains_term(conn, term);
  if (!contained) return std::unexpected(contained.error());
  if (*contained) return false;
  // Asked before the insert, so a refusal comes back as an error with nothing written.
  if (auto guard = hotword_guard::reject_glossary_correction_before_texts(conn, term, ""); !guard)
    return std::unexpected(guard.error());
  auto inserted = conn.execute(
      "INSERT INTO glossary_terms (term, aliases, domain, note, hotword_enabled, created_at_ms, updated_at_ms) "
      "VALUES (?1, ?2, '', ?3, 1, ?4, ?4)",
      term, std::string(), fmt::format("纠错记忆 {} 次命中后自动加入", hit_count), now_ms);
  if (!inserted) return std::unexpected(inserted.error().message);
  return *inserted > 0;
}

std::expected<std::vector<std::string>, std::string> collect_correction_rule_hints(
    storage::Connection& conn, const std::vector<storage::types::SegmentDto>& segments) {
  auto stmt = conn.prepare(
      "SELECT before_text, after_text FROM correction_memory WHERE accepted_as_rule = 1 OR hit_count >= ?1 "
      "ORDER BY accepted_as_rule DESC, hit_count DESC, updated_at_ms DESC LIMIT 40");
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(kStableHitCount); !b) return std::unexpected(b.error().message);
  std::vector<std::string> hints;
  // Stops at five hints or when the rows run out, so the ORDER BY decides which rules win:
  // accepted first, then more hits, then newer.
  while (hints.size() < 5) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    const std::string wrong = stmt->get_text(0), right = stmt->get_text(1);
    // Trimming serves only this test; the search and the hint use the forms as stored. A blank
    // wrong form has to go because an empty string is found in every text.
    if (trim(wrong).empty() || trim(right).empty()) continue;
    // Both conditions must hold in the same segment. For "ab" -> "abc", a segment "abc d" holds
    // the wrong form only as part of the right one and gives no hint, while "ab d" does.
    const bool shows = std::ranges::any_of(segments, [&](const storage::types::SegmentDto& s) {
      return s.text.find(wrong) != std::string::npos && s.text.find(right) == std::string::npos;
    });
    if (shows) hints.push_back(kRuleHintPrefix + wrong + "->" + right);
  }
  return hints;
}

std::expected<std::vector<GlossaryLearnPromptRow>, std::string> list_glossary_learn_prompts(storage::Connection& conn) {
  // Pairs sharing a right form fold into one row: ("b", "X") with 5 hits and ("a", "X") with 3
  // give X with 5 hits and sample "a", since MIN picks the smallest text, not the most frequent
  // one.
  return right_forms_missing_from_glossary(
      conn,
      "SELECT after_text, MAX(hit_count) AS max_hit, MIN(before_text) AS sample_before FROM correction_memory "
      "WHERE hit_count >= ?1 AND trim(after_text) != '' GROUP BY after_text ORDER BY max_hit DESC, after_text ASC "
      "LIMIT 8");
}

std::expected<std::vector<GlossaryLearnPromptRow>, std::string> list_glossary_mine_candidates(storage::Connection& conn) {
  // MAX(accepted_as_rule) is 1 once a single pair of the group is accepted, so such a form with 1
  // hit ranks ahead of an unaccepted one with 10.
  return right_forms_missing_from_glossary(
      conn,
      "SELECT after_text, MAX(hit_count) AS max_hit, MIN(before_text) AS sample_before FROM correction_memory "
      "WHERE trim(after_text) != '' AND (accepted_as_rule = 1 OR hit_count >= ?1) GROUP BY after_text "
      "ORDER BY MAX(accepted_as_rule) DESC, max_hit DESC, after_text ASC LIMIT 20");
}

}  // namespace kerno::glossary::correction::hints
