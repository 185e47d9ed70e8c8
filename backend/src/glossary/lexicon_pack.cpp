/*
 * Collects glossary terms and correction rules from the database into one LexiconPack with its
 * counts. Terms come first, then rules, both cut off by a limit; a COUNT with the same WHERE
 * clause runs before each SELECT, so the meta can tell whether rows were left out. A database
 * error ends the assembly, and no partial pack is returned.
 */
#include "glossary/lexicon_pack.hpp"

#include <fmt/format.h>

#include "storage/queries.hpp"
#include "utils/text.hpp"

namespace kerno::glossary::lexicon_pack {

namespace {

using utils::text::trim;

std::expected<std::int64_t, std::string> count_of(storage::Connection& conn, std::string_view sql) {
  auto row = storage::queries::first_row(conn, sql);
  if (!row) return std::unexpected(row.error());
  return row->get_int64(0);
}

}  // namespace

void to_json(Json& j, const LexiconPackMeta& m) {
  j = Json::object();
  j["glossaryCount"] = m.glossary_count;
  j["rulesCount"] = m.rules_count;
  // The key is absent when nothing was left out.
  if (m.truncated) j["truncated"] = true;
}

std::expected<std::pair<LexiconPack, LexiconPackMeta>, std::string> assemble_lexicon_pack(storage::Connection& conn) {
  LexiconPack pack;
  auto term_total = count_of(conn, "SELECT COUNT(*) FROM glossary_terms WHERE trim(term) != ''");
  if (!term_total) return std::unexpected(term_total.error());
  auto terms = conn.prepare(fmt::format(
      "SELECT term FROM glossary_terms WHERE trim(term) != '' ORDER BY term ASC LIMIT {}", kPackTermLimit));
  if (!terms) return std::unexpected(terms.error().message);
  for (;;) {
    auto row = terms->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    // The trim of SQLite removes only spaces, so the text is trimmed and tested again here.
    if (std::string term = trim(terms->get_text(0)); !term.empty()) pack.terms.push_back(std::move(term));
  }

  auto rule_total = count_of(conn, "SELECT COUNT(*) FROM correction_memory WHERE accepted_as_rule = 1 OR hit_count >= 3");
  if (!rule_total) return std::unexpected(rule_total.error());
  // Accepted rules come first, then those with the most hits, then the newest, so the limit drops
  // the lowest ranked.
  auto rules = conn.prepare(
      "SELECT before_text, after_text, accepted_as_rule FROM correction_memory WHERE accepted_as_rule = 1 OR "
      "hit_count >= 3 ORDER BY accepted_as_rule DESC, hit_count DESC, updated_at_ms DESC LIMIT ?1");
  if (!rules) return std::unexpected(rules.error().message);
  if (auto b = rules->bind_all(kPackRuleLimit); !b) return std::unexpected(b.error().message);
  for (;;) {
    auto row = rules->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    std::string wrong = trim(rules->get_text(0)), right = trim(rules->get_text(1));
    // Skipped rows have already counted towards the LIMIT, so the pack can hold fewer rules than
    // allowed.
    if (wrong.empty() || right.empty() || wrong == right) continue;
    // An accepted rule is high even with one hit; an unaccepted one got here by three or more hits
    // and is medium.
    pack.rules.push_back(CorrectionRule{.wrong = std::move(wrong),
                                        .right = std::move(right),
                                        .confidence = rules->get_int64(2) != 0 ? "high" : "medium"});
  }

  // The sizes are read before pack is moved from below.
  LexiconPackMeta meta{.glossary_count = pack.terms.size(), .rules_count = pack.rules.size()};
  // Compares with the rows that matched, so skipped ones count too: 10 matches with one skipped
  // give 9 < 10 and set truncated.
  meta.truncated = static_cast<std::int64_t>(pack.rules.size()) < *rule_total ||
                   static_cast<std::int64_t>(pack.terms.size()) < *term_total;
  return std::pair{std::move(pack), meta};
}

}  // namespace kerno::glossary::lexicon_pack
