#pragma once
// Database reads and writes of lexicon bundles: the glossary and rules an export writes, the
// counts of its preview, the local state an import compares against, and the rule writes of
// an apply. Also the rule de-duplication shared by export and import.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "glossary/lexicon_bundle/types.hpp"
#include "storage/sqlite.hpp"

namespace kerno::glossary::lexicon_bundle::db {

using types::LexiconBundleCorrectionRule;
using types::LexiconBundleGlossaryTerm;
using types::LocalGlossaryRow;
using types::LocalRuleRow;

// Rule strength: hit count, then accepted, then the later update. Negative: a weaker than b.
inline int compare_rule_strength(const LexiconBundleCorrectionRule& a, const LexiconBundleCorrectionRule& b) {
  if (a.hit_count != b.hit_count) return a.hit_count < b.hit_count ? -1 : 1;
  if (a.accepted_as_rule != b.accepted_as_rule) return a.accepted_as_rule ? 1 : -1;
  if (a.updated_at_ms != b.updated_at_ms) return a.updated_at_ms < b.updated_at_ms ? -1 : 1;
  return 0;
}

// Runs one statement; the database's text on failure.
template <class... A>
std::expected<void, std::string> execute(storage::Connection& conn, std::string_view sql, const A&... args) {
  auto r = conn.execute(sql, args...);
  if (!r) return std::unexpected(r.error().message);
  return {};
}

// Terms in NOCASE order, rows whose term is blank left out, texts as stored.
std::expected<std::vector<LexiconBundleGlossaryTerm>, std::string> load_glossary_for_export(storage::Connection& conn);

// Stable rules only (accepted, or 3 hits and more) or every row; newest first, de-duplicated.
std::expected<std::vector<LexiconBundleCorrectionRule>, std::string> load_rules_for_export(storage::Connection& conn,
                                                                                          bool stable_only);

// Trimmed texts, blank or unchanged pairs dropped, negative hits raised to 0; one rule per
// before text (a later one wins only when strictly stronger); sorted by before text.
std::vector<LexiconBundleCorrectionRule> dedupe_bundle_rules(const std::vector<LexiconBundleCorrectionRule>& rules);

struct UnstableMemoryCounts {
  std::uint64_t hit1_unaccepted = 0;
  std::uint64_t learning_unaccepted = 0;
};
std::expected<UnstableMemoryCounts, std::string> count_unstable_memory_rows(storage::Connection& conn);

struct DuplicateBeforeGroups {
  std::uint64_t count = 0;
  std::vector<std::string> samples;  // the first five
};
std::expected<DuplicateBeforeGroups, std::string> list_duplicate_before_groups(storage::Connection& conn);

// The key that names a term across bundle and database: trimmed, Unicode lower-cased.
std::string term_key(std::string_view term);

// Term key -> stored row; blank keys skipped, a later row of the same key wins.
std::expected<std::unordered_map<std::string, LocalGlossaryRow>, std::string> load_local_glossary_map(
    storage::Connection& conn);

// Every pair, trimmed, in the order read; blank or unchanged pairs skipped.
std::expected<std::vector<LocalRuleRow>, std::string> load_local_rules(storage::Connection& conn);

// Rule writes stamp `now` and store at least one hit.
std::expected<void, std::string> insert_rule_row(storage::Connection& conn, const LexiconBundleCorrectionRule& rule,
                                                 std::int64_t now);
// Every stored rule of the before text goes, then the bundle rule is inserted.
std::expected<void, std::string> replace_rules_for_before(storage::Connection& conn,
                                                          const LexiconBundleCorrectionRule& rule, std::int64_t now);

// The pieces of both alias texts (split at , ; ， ；), trimmed, first form of each lower-cased
// piece kept (local first), joined with "，".
std::string merge_alias_strings(std::string_view local, std::string_view bundle);

}  // namespace kerno::glossary::lexicon_bundle::db
