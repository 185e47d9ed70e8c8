/*
 * Moves glossary terms and correction rules between the database and the bundle types. Reads share
 * one row loop that hands each row to a callback, which builds a value from it or drops it; writes
 * go through `execute`. Exported rules are reduced to one per before text, while the local rules
 * an import compares against stay separate pairs, so that each after text remains visible. No
 * function here opens a transaction, so a caller whose statements must hold together has to
 * provide one.
 */
#include "glossary/lexicon_bundle/db.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>

#include "utils/text.hpp"

namespace kerno::glossary::lexicon_bundle::db {

namespace {

using utils::text::trim;

// The columns are read by position in rule_of and load_local_rules, so their order must change in
// all three places together. The text ends after the table name because load_rules_for_export
// appends its own clauses.
constexpr const char* kRuleColumns =
    "SELECT before_text, after_text, hit_count, accepted_as_rule, updated_at_ms FROM correction_memory";
// ?5 is bound once and fills both time columns.
constexpr const char* kInsertRuleSql =
    "INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
    "updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?5)";

// Runs `sql` and hands every row to `each`.
template <class Each, class... A>
std::expected<void, std::string> for_each_row(storage::Connection& conn, std::string_view sql, Each each, const A&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(args...); !b) return std::unexpected(b.error().message);
  // A step yields false once the rows are used up, which is the normal way out. A failure can come
  // after some rows were already handed over, so callers discard what they collected when they get
  // an error.
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return {};
    each(*stmt);
  }
}

// Expects the column order of kRuleColumns. Any non-zero accepted flag reads as true.
LexiconBundleCorrectionRule rule_of(const storage::Statement& s) {
  return LexiconBundleCorrectionRule{s.get_text(0), s.get_text(1), static_cast<std::int32_t>(s.get_int64(2)),
                                     s.get_int64(3) != 0, s.get_int64(4)};
}

// Meant for a COUNT query, whose single row runs the callback once; the number must be in the
// first column.
std::expected<std::uint64_t, std::string> count(storage::Connection& conn, std::string_view sql) {
  std::uint64_t n = 0;
  auto r = for_each_row(conn, sql, [&n](const storage::Statement& s) { n = static_cast<std::uint64_t>(s.get_int64(0)); });
  if (!r) return std::unexpected(r.error());
  return n;
}

}  // namespace

std::expected<std::vector<LexiconBundleGlossaryTerm>, std::string> load_glossary_for_export(storage::Connection& conn) {
  std::vector<LexiconBundleGlossaryTerm> out;
  auto r = for_each_row(conn, "SELECT term, aliases, domain, note, hotword_enabled FROM glossary_terms ORDER BY term COLLATE NOCASE",
                        [&out](const storage::Statement& s) {
                          std::string term = s.get_text(0);
                          // Leaves the callback, not the loop, so just this row is skipped. The
                          // trimmed text serves the test only.
                          if (trim(term).empty()) return;
                          out.push_back({std::move(term), s.get_text(1), s.get_text(2), s.get_text(3), s.get_int64(4) != 0});
                        });
  if (!r) return std::unexpected(r.error());
  return out;
}

std::expected<std::vector<LexiconBundleCorrectionRule>, std::string> load_rules_for_export(storage::Connection& conn,
                                                                                          bool stable_only) {
  std::string sql = kRuleColumns;
  // The filter acts before de-duplication and can change the winner. Take A→B, accepted with 1
  // hit, and A→C, not accepted with 2 hits: the stable export keeps A→B, the full one A→C, because
  // hits outrank acceptance.
  sql += stable_only ? " WHERE accepted_as_rule = 1 OR hit_count >= 3 ORDER BY updated_at_ms DESC"
                     : " ORDER BY updated_at_ms DESC";
  std::vector<LexiconBundleCorrectionRule> rows;
  auto r = for_each_row(conn, sql, [&rows](const storage::Statement& s) { rows.push_back(rule_of(s)); });
  if (!r) return std::unexpected(r.error());
  return dedupe_bundle_rules(rows);
}

std::vector<LexiconBundleCorrectionRule> dedupe_bundle_rules(const std::vector<LexiconBundleCorrectionRule>& rules) {
  std::map<std::string, LexiconBundleCorrectionRule> kept;  // byte order of the before text
  for (const auto& rule : rules) {
    // Trimming comes before the map lookup, so " a" and "a" compete as the same before text.
    LexiconBundleCorrectionRule r{trim(rule.before_text), trim(rule.after_text), std::max(rule.hit_count, 0),
                                  rule.accepted_as_rule, rule.updated_at_ms};
    if (r.before_text.empty() || r.after_text.empty() || r.before_text == r.after_text) continue;
    // The map receives a copy, so `r` is still whole for the comparison and the move below.
    auto [it, inserted] = kept.try_emplace(r.before_text, r);
    if (!inserted && compare_rule_strength(r, it->second) > 0) it->second = std::move(r);
  }
  std::vector<LexiconBundleCorrectionRule> out;
  out.reserve(kept.size());
  for (auto& [before, rule] : kept) out.push_back(std::move(rule));
  return out;
}

// Covers the unaccepted rows with 1 or 2 hits, which the stable filter leaves out. Rows with 0 or
// negative hits fall in neither count.
std::expected<UnstableMemoryCounts, std::string> count_unstable_memory_rows(storage::Connection& conn) {
  auto hit1 = count(conn, "SELECT COUNT(*) FROM correction_memory WHERE hit_count = 1 AND accepted_as_rule = 0");
  if (!hit1) return std::unexpected(hit1.error());
  auto learning = count(conn, "SELECT COUNT(*) FROM correction_memory WHERE hit_count = 2 AND accepted_as_rule = 0");
  if (!learning) return std::unexpected(learning.error());
  return UnstableMemoryCounts{*hit1, *learning};
}

// A group is one before text stored with at least two different after texts. Rows with a blank
// side or with equal texts are removed before grouping.
std::expected<DuplicateBeforeGroups, std::string> list_duplicate_before_groups(storage::Connection& conn) {
  DuplicateBeforeGroups out;
  auto r = for_each_row(conn,
                        "SELECT before_text FROM correction_memory WHERE trim(before_text) != '' AND "
                        "trim(after_text) != '' AND before_text != after_text GROUP BY before_text HAVING "
                        "COUNT(DISTINCT after_text) > 1 ORDER BY before_text COLLATE NOCASE",
                        [&out](const storage::Statement& s) {
                          // The count goes on after the samples are full: 8 groups give a count of
                          // 8 and the first five texts.
                          if (out.samples.size() < 5) out.samples.push_back(s.get_text(0));
                          ++out.count;
                        });
  if (!r) return std::unexpected(r.error());
  return out;
}

// Both sides of an import need the same key, so " GPU " in a bundle finds a stored "gpu". The
// importer also builds its conflict ids from it.
std::string term_key(std::string_view term) { return utils::text::unicode_lower(trim(term)); }

std::expected<std::unordered_map<std::string, LocalGlossaryRow>, std::string> load_local_glossary_map(
    storage::Connection& conn) {
  std::unordered_map<std::string, LocalGlossaryRow> out;
  auto r = for_each_row(conn, "SELECT term, aliases, domain, note, hotword_enabled FROM glossary_terms",
                        [&out](const storage::Statement& s) {
                          LocalGlossaryRow row{s.get_text(0), s.get_text(1), s.get_text(2), s.get_text(3),
                                               s.get_int64(4) != 0};
                          std::string key = term_key(row.term);
                          // Only the key is normalised. The row keeps its term as stored, which
                          // the importer's UPDATE statements need to find it again.
                          if (!key.empty()) out.insert_or_assign(std::move(key), std::move(row));
                        });
  if (!r) return std::unexpected(r.error());
  return out;
}

std::expected<std::vector<LocalRuleRow>, std::string> load_local_rules(storage::Connection& conn) {
  std::vector<LocalRuleRow> out;
  auto r = for_each_row(conn, kRuleColumns, [&out](const storage::Statement& s) {
    LocalRuleRow row{trim(s.get_text(0)), trim(s.get_text(1)), static_cast<std::int32_t>(s.get_int64(2)),
                     s.get_int64(3) != 0, s.get_int64(4)};
    // The same conditions as in dedupe_bundle_rules, tested after trimming. Several rows of one
    // before text may remain here.
    if (row.before_text.empty() || row.after_text.empty() || row.before_text == row.after_text) return;
    out.push_back(std::move(row));
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

std::expected<void, std::string> insert_rule_row(storage::Connection& conn, const LexiconBundleCorrectionRule& rule,
                                                 std::int64_t now) {
  // De-duplicated rules can carry 0 hits, hence the lower bound of 1. The bundle's own update time
  // is not stored; `now` takes its place.
  return execute(conn, kInsertRuleSql, rule.before_text, rule.after_text, std::max(rule.hit_count, 1),
             rule.accepted_as_rule, now);
}

std::expected<void, std::string> replace_rules_for_before(storage::Connection& conn,
                                                          const LexiconBundleCorrectionRule& rule, std::int64_t now) {
  // Needs the caller's transaction: if the insert after this failed on its own, the before text
  // would be left without a rule.
  if (auto r = execute(conn, "DELETE FROM correction_memory WHERE before_text = ?1", rule.before_text); !r) return r;
  return insert_rule_row(conn, rule, now);
}

// For example, "AI, ml" merged with "ML；人工智能" gives "AI，ml，人工智能": the second spelling of ml is
// dropped.
std::string merge_alias_strings(std::string_view local, std::string_view bundle) {
  static constexpr std::array<std::string_view, 4> kSeparators = {",", ";", "，", "；"};
  std::unordered_set<std::string> seen;
  std::string out;
  for (std::string_view text : {local, bundle}) {
    std::size_t start = 0;
    // Equality is allowed for a text that ends in a separator: one more round then reads an empty
    // piece, which is dropped, and finds no separator.
    while (start <= text.size()) {
      std::size_t end = text.size(), sep_len = 0;
      // Looks for the nearest of the four separators. Their byte lengths differ (one for the ASCII
      // forms, three for the full-width ones in UTF-8), so the length is kept for the jump to the
      // next piece. It stays 0 when none is left, which ends the loop.
      for (std::string_view sep : kSeparators) {
        const auto at = text.find(sep, start);
        if (at != std::string_view::npos && at < end) {
          end = at;
          sep_len = sep.size();
        }
      }
      const std::string piece = trim(text.substr(start, end - start));
      // `seen` spans both texts and the local one is walked first, so its spelling wins.
      if (!piece.empty() && seen.insert(utils::text::unicode_lower(piece)).second)
        out += (out.empty() ? "" : "，") + piece;
      if (sep_len == 0) break;
      start = end + sep_len;
    }
  }
  return out;
}

}  // namespace kerno::glossary::lexicon_bundle::db
