/*
 * Compares a bundle with the local glossary and correction memory and writes the outcome the user
 * chose. The preview sorts terms and rules into inserts, skips and conflicts, and gives each
 * conflict an id. Apply receives choices by id, runs the preview again, refuses to start while a
 * conflict has no choice, then reloads the local state inside a transaction and writes. The ids
 * are the only link between a conflict and its choice, so both functions must build them in the
 * same way.
 */
#include "glossary/lexicon_bundle/importer.hpp"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

#include "glossary/glossary_cmd.hpp"
#include "glossary/hotword_guard.hpp"
#include "glossary/lexicon_bundle.hpp"
#include "glossary/lexicon_bundle/db.hpp"
#include "storage/queries.hpp"
#include "storage/transaction.hpp"
#include "utils/text.hpp"

namespace kerno::glossary::lexicon_bundle::importer {

namespace {

namespace bdb = lexicon_bundle::db;
using types::LexiconBundleConflict;
using types::LexiconBundleCorrectionRule;
using types::LocalGlossaryRow;
using types::LocalRuleRow;
using utils::text::trim;

using GlossaryMap = std::unordered_map<std::string, LocalGlossaryRow>;

// A bundle term trimmed, with its key; none for a blank term.
struct BundleTerm {
  // bundle_term fills these by position, so the order of the members matters. `key` stays blank
  // until the term is known not to be.
  std::string term, aliases, domain, note, key;
  bool hotword_enabled = true;
};

std::optional<BundleTerm> bundle_term(const types::LexiconBundleGlossaryTerm& t) {
  BundleTerm out{trim(t.term), trim(t.aliases), trim(t.domain), trim(t.note), "", t.hotword_enabled};
  if (out.term.empty()) return std::nullopt;
  out.key = bdb::term_key(out.term);
  return out;
}

// The glossary's own refusals: a term or field past its length limit, or a term the
// correction memory knows as a wrong form.
bool guard_refuses(storage::Connection& conn, const BundleTerm& t) {
  // The length test needs no database, so it runs first and spares the lookup for a term it
  // already refuses.
  if (glossary_cmd::length_refusal(t.term, t.aliases, t.domain, t.note)) return true;
  // The guard's result holds a value when the term may pass, so a result without one is the
  // refusal.
  return !hotword_guard::reject_glossary_correction_before_texts(conn, t.term, t.aliases).has_value();
}

// The bundle's fields were trimmed in bundle_term, so the local ones are trimmed here and outer
// spaces alone make no conflict. The terms themselves are not compared: a stored "gpu" and a
// bundle's "GPU" with equal fields count as the same.
bool differs(const LocalGlossaryRow& local, const BundleTerm& t) {
  return trim(local.aliases) != t.aliases || trim(local.domain) != t.domain || trim(local.note) != t.note ||
         local.hotword_enabled != t.hotword_enabled;
}

// Repeats the condition that dedupe_bundle_rules already enforces on the bundle's rules.
bool usable(const LexiconBundleCorrectionRule& r) {
  return !r.before_text.empty() && !r.after_text.empty() && r.before_text != r.after_text;
}

// How the local rules of one before text stand against a bundle rule.
struct LocalRuleMatch {
  // True when any local row has the same after text, not just the strongest one.
  bool same_pair = false;
  const LocalRuleRow* strongest = nullptr;  // ties: the one loaded later
};

// A null `strongest` means that no local rule has this before text. Otherwise it points into
// `local`, so that vector must outlive the match and stay unchanged.
LocalRuleMatch match_local(const std::vector<LocalRuleRow>& local, const LexiconBundleCorrectionRule& rule) {
  LocalRuleMatch m;
  for (const LocalRuleRow& row : local) {
    if (row.before_text != rule.before_text) continue;
    if (row.after_text == rule.after_text) m.same_pair = true;
    if (!m.strongest || bdb::compare_rule_strength(row, *m.strongest) >= 0) m.strongest = &row;
  }
  return m;
}

// A snapshot: the writes of an apply do not update it, so its lookups show the library as it was
// before the first of them.
struct LocalState {
  GlossaryMap glossary;
  std::vector<LocalRuleRow> rules;
  std::vector<LexiconBundleCorrectionRule> bundle_rules;
};

// The bundle's rules are de-duplicated here, so preview and apply both see at most one rule per
// before text, chosen in the same way.
std::expected<LocalState, std::string> load_state(storage::Connection& conn, const LexiconBundleDocument& doc) {
  auto glossary = bdb::load_local_glossary_map(conn);
  if (!glossary) return std::unexpected(glossary.error());
  auto rules = bdb::load_local_rules(conn);
  if (!rules) return std::unexpected(rules.error());
  return LocalState{std::move(*glossary), std::move(*rules), bdb::dedupe_bundle_rules(doc.correction_rules)};
}

std::expected<void, std::string> insert_term(storage::Connection& conn, const BundleTerm& t, std::int64_t now) {
  return bdb::execute(conn,
             "INSERT INTO glossary_terms (term, aliases, domain, note, hotword_enabled, created_at_ms, updated_at_ms) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
             t.term, t.aliases, t.domain, t.note, t.hotword_enabled, now);
}

enum class Choice { keep_local, use_bundle, merge_aliases, unknown };

// Expects text that is already trimmed and lower-cased. An unknown word is passed on as such,
// because terms and rules report it with different messages.
Choice choice_of(const std::string& lowered) {
  if (lowered == "skip" || lowered == "local" || lowered == "keep_local") return Choice::keep_local;
  if (lowered == "bundle" || lowered == "use_bundle") return Choice::use_bundle;
  if (lowered == "merge_aliases") return Choice::merge_aliases;
  return Choice::unknown;
}

// A chosen overwrite or merge of a stored term. The stored row is found by its own stored
// term, so a term that matched only through Unicode lower-casing is still the one changed.
std::expected<void, std::string> apply_term_choice(storage::Connection& conn, Choice choice, const std::string& lowered,
                                                   const BundleTerm& t, const GlossaryMap& local, std::int64_t now,
                                                   LexiconBundleImportApplyResult& out) {
  const auto stored = local.find(t.key);
  switch (choice) {
    case Choice::keep_local:
      ++out.skipped_glossary;
      return {};
    case Choice::use_bundle: {
      // A resolution can name a term the library lacks, and taking the bundle's side is then a
      // plain insert. Otherwise the stored spelling of the term stays and its other fields are
      // overwritten.
      auto r = stored == local.end()
                   ? insert_term(conn, t, now)
                   : bdb::execute(conn,
                         "UPDATE glossary_terms SET aliases = ?1, domain = ?2, note = ?3, hotword_enabled = ?4, "
                         "updated_at_ms = ?5 WHERE term = ?6",
                         t.aliases, t.domain, t.note, t.hotword_enabled, now, stored->second.term);
      if (!r) return r;
      // This counter covers overwritten and merged terms as well as new ones.
      ++out.inserted_glossary;
      return {};
    }
    case Choice::merge_aliases: {
      if (stored == local.end()) return {};
      // Only the aliases and the update time change; domain, note and hot-word switch keep their
      // local values.
      auto r = bdb::execute(conn, "UPDATE glossary_terms SET aliases = ?1, updated_at_ms = ?2 WHERE term = ?3",
                   bdb::merge_alias_strings(stored->second.aliases, t.aliases), now, stored->second.term);
      if (!r) return r;
      ++out.inserted_glossary;
      return {};
    }
    case Choice::unknown:
      break;
  }
  // The error ends the whole apply before its commit, not just this term.
  return std::unexpected(fmt::format("未知的术语冲突选项：{}", lowered));
}

std::expected<void, std::string> apply_rule_choice(storage::Connection& conn, Choice choice, const std::string& lowered,
                                                   const LexiconBundleCorrectionRule& rule, std::int64_t now,
                                                   LexiconBundleImportApplyResult& out) {
  if (choice == Choice::keep_local) return {};
  // Merging aliases makes sense for terms only, so for a rule that choice is refused like an
  // unknown word.
  if (choice != Choice::use_bundle) return std::unexpected(fmt::format("未知的规则冲突选项：{}", lowered));
  if (auto r = bdb::replace_rules_for_before(conn, rule, now); !r) return r;
  ++out.replaced_rules;
  return {};
}

}  // namespace

std::expected<LexiconBundleImportPreview, std::string> preview_lexicon_bundle_import(storage::Connection& conn,
                                                                                   const LexiconBundleDocument& doc) {
  if (auto checked = check_kind_and_version(doc); !checked) return std::unexpected(checked.error());
  auto state = load_state(conn, doc);
  if (!state) return std::unexpected(state.error());
  LexiconBundleImportPreview out;
  std::unordered_set<std::string> conflict_ids;

  for (const auto& raw : doc.glossary_terms) {
    auto t = bundle_term(raw);
    if (!t) continue;
    // Counted as skipped in advance, which is right for refused, unchanged and conflicting terms
    // alike. Only a term the library lacks takes the count back, a few lines below.
    ++out.skip_glossary;
    if (guard_refuses(conn, *t)) continue;
    auto local = state->glossary.find(t->key);
    if (local == state->glossary.end()) {
      --out.skip_glossary;
      ++out.insert_glossary;
      continue;
    }
    // The prefix keeps a term and a rule with the same text apart: "glossary:gpu" and "rule:gpu".
    std::string id = "glossary:" + t->key;
    // The id is claimed only when the fields differ, so an unchanged term does not use it up. When
    // two bundle terms share a key, the first that differs raises the conflict and the second adds
    // none.
    if (differs(local->second, *t) && conflict_ids.insert(id).second) {
      LexiconBundleConflict c;
      c.id = std::move(id);
      c.kind = "glossary";
      c.term = t->term;
      c.local_aliases = local->second.aliases;
      c.bundle_aliases = t->aliases;
      c.message = fmt::format("术语「{}」已存在，但别名/领域/备注或热词开关不一致。", t->term);
      out.conflicts.push_back(std::move(c));
    }
  }

  // A bundle adds the rules the library lacks; a local rule of the same wrong form changes only
  // by the user's choice, however many hits the bundle claims.
  for (const auto& rule : state->bundle_rules) {
    if (!usable(rule)) continue;
    const LocalRuleMatch m = match_local(state->rules, rule);
    if (!m.strongest) {
      ++out.insert_rules;
      continue;
    }
    ++out.skip_rules;
    // The library already has exactly this pair, so there is nothing to choose, whatever its hits.
    if (m.same_pair) continue;
    const int cmp = bdb::compare_rule_strength(*m.strongest, rule);
    // A stronger local rule stays without a question: 5 local hits against 3 in the bundle is a
    // skip. With 3 local hits against 5 the rule is counted as skipped too, but also becomes a
    // conflict.
    if (cmp > 0) continue;
    std::string id = "rule:" + rule.before_text;
    if (!conflict_ids.insert(id).second) continue;
    LexiconBundleConflict c;
    c.id = std::move(id);
    c.kind = "rule";
    c.before_text = rule.before_text;
    c.local_after_text = m.strongest->after_text;
    c.bundle_after_text = rule.after_text;
    c.message = cmp == 0 ? fmt::format("纠错规则「{}」本地为「{}」，包内为「{}」，命中次数相同，需选择保留哪一侧。",
                                       rule.before_text, m.strongest->after_text, rule.after_text)
                         : fmt::format("纠错规则「{}」本地为「{}」，包内为「{}」，需选择保留哪一侧。", rule.before_text,
                                       m.strongest->after_text, rule.after_text);
    out.conflicts.push_back(std::move(c));
  }
  return out;
}

std::expected<LexiconBundleImportApplyResult, std::string> apply_lexicon_bundle_import(
    storage::Connection& conn, const LexiconBundleDocument& doc,
    const std::vector<LexiconBundleConflictResolution>& resolutions) {
  if (auto checked = check_kind_and_version(doc); !checked) return std::unexpected(checked.error());
  // Worked out afresh from the database as it is now, so a conflict that arose after the user
  // looked at a preview also blocks the import until it has a choice.
  auto preview = preview_lexicon_bundle_import(conn, doc);
  if (!preview) return std::unexpected(preview.error());
  std::unordered_map<std::string, std::string> chosen;
  // Choices are normalised for choice_of, so " Bundle " works as "bundle". If an id occurs twice,
  // the later entry wins.
  for (const auto& r : resolutions) chosen[r.id] = utils::text::unicode_lower(trim(r.choice));
  std::size_t unresolved = 0;
  for (const auto& c : preview->conflicts) unresolved += chosen.contains(c.id) ? 0 : 1;
  if (unresolved > 0)
    return std::unexpected(fmt::format("尚有 {} 项冲突未选择处理方式，请先完成预览确认。", unresolved));

  // One time for the whole import, so the rows it writes share the same stamp.
  const std::int64_t now = storage::queries::now_ms();
  storage::transaction::Transaction tx(conn);
  if (auto r = tx.begin(); !r) return std::unexpected(r.error().message);
  // Read again inside the transaction, so the writes below rest on this state and not on the one
  // the preview saw.
  auto state = load_state(conn, doc);
  if (!state) return std::unexpected(state.error());
  LexiconBundleImportApplyResult out;

  for (const auto& raw : doc.glossary_terms) {
    auto t = bundle_term(raw);
    if (!t) continue;
    // Refused terms are dropped before the lookup of choices, so a choice cannot bring one in.
    if (guard_refuses(conn, *t)) {
      ++out.skipped_glossary;
      continue;
    }
    // Looked up for each remaining term, conflict or not, so a choice sent for an unchanged term
    // is carried out too.
    if (auto c = chosen.find("glossary:" + t->key); c != chosen.end()) {
      if (auto r = apply_term_choice(conn, choice_of(c->second), c->second, *t, state->glossary, now, out); !r)
        return std::unexpected(r.error());
    } else if (state->glossary.contains(t->key)) {
      // A stored term without a choice stays as it is.
      ++out.skipped_glossary;
    } else {
      if (auto r = insert_term(conn, *t, now); !r) return std::unexpected(r.error());
      ++out.inserted_glossary;
    }
  }

  for (const auto& rule : state->bundle_rules) {
    if (!usable(rule)) continue;
    if (auto c = chosen.find("rule:" + rule.before_text); c != chosen.end()) {
      if (auto r = apply_rule_choice(conn, choice_of(c->second), c->second, rule, now, out); !r)
        return std::unexpected(r.error());
      // The choice has settled this rule, including when the local side was kept, so it must not
      // reach the insert below.
      continue;
    }
    // Any local rule of the same before text blocks the insert. This is where identical pairs and
    // stronger local rules end up, which the preview skipped without asking.
    if (match_local(state->rules, rule).strongest) continue;
    if (auto r = bdb::insert_rule_row(conn, rule, now); !r) return std::unexpected(r.error());
    ++out.inserted_rules;
  }
  // The counts are returned only after the commit succeeds, so a caller never receives numbers for
  // writes that were not kept.
  if (auto r = tx.commit(); !r) return std::unexpected(r.error().message);
  return out;
}

}  // namespace kerno::glossary::lexicon_bundle::importer
