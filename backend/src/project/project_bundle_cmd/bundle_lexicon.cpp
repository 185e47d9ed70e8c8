/*
 * Exports the glossary and the stable correction rules as one JSON document, and merges such a
 * document back into a database. Export reads both tables, wraps them with a kind, a version and
 * the export time, and prints the result. Import runs in stages: UTF-8 check, parse and format
 * checks, then a single transaction of inserts. Entries already in the database win over the
 * bundle's, so importing the same bundle twice adds nothing the second time where the tables'
 * unique constraints cover the rows.
 */
#include "project/project_bundle_cmd/bundle_lexicon.hpp"

#include <fmt/format.h>

#include "app/json.hpp"
#include "app/json_wire_parse.hpp"
#include "project/correction/correction_types.hpp"
#include "project/db_transaction.hpp"
#include "project/project_bundle_cmd/bundle_format.hpp"
#include "project/utils.hpp"
#include "utils/text.hpp"

namespace kerno::project::project_bundle_cmd {

using command_error::CommandError;

namespace {

// Written on export and demanded on import; changing the kind or the version makes bundles
// exported earlier unreadable.
constexpr const char* kLexiconKind = "kerno_lexicon_bundle";
constexpr std::int64_t kLexiconVersion = 1;

// Sorted by creation time with id breaking ties, so an unchanged glossary exports in the same
// order each time.
std::expected<Json, std::string> glossary_terms(db::Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT term, aliases, domain, note, hotword_enabled FROM glossary_terms ORDER BY created_at_ms ASC, id ASC");
  if (!stmt) return std::unexpected(stmt.error().message);
  Json terms = Json::array();
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return terms;
    Json t = Json::object();
    t["term"] = stmt->get_text(0);
    t["aliases"] = stmt->get_text(1);
    t["domain"] = stmt->get_text(2);
    t["note"] = stmt->get_text(3);
    t["hotword_enabled"] = stmt->get_int64(4) != 0;
    terms.push_back(std::move(t));
  }
}

// A rule qualifies when it was accepted or when its hit count reaches kStableHitCount; pairs seen
// less often stay out of the bundle.
std::expected<Json, std::string> stable_rules(db::Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT before_text, after_text, hit_count, accepted_as_rule, updated_at_ms FROM correction_memory "
      "WHERE accepted_as_rule != 0 OR hit_count >= ?1 ORDER BY updated_at_ms DESC, id ASC");
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(correction::correction_types::kStableHitCount); !b)
    return std::unexpected(b.error().message);
  Json rules = Json::array();
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return rules;
    Json r = Json::object();
    r["before_text"] = stmt->get_text(0);
    r["after_text"] = stmt->get_text(1);
    r["hit_count"] = stmt->get_int64(2);
    r["accepted_as_rule"] = stmt->get_int64(3) != 0;
    r["updated_at_ms"] = stmt->get_int64(4);
    rules.push_back(std::move(r));
  }
}

// The document's arrays after the format checks, or the reader's message.
std::expected<Json, std::string> parse_lexicon(const std::string& text) {
  Json doc;
  try {
    doc = app::json_wire_parse::parse(text);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("词表包 JSON 无法解析：{}", e.what()));
  }
  if (!doc.is_object() || !doc.contains("kind") || !doc.contains("version"))
    return std::unexpected(std::string("词表包结构无效：missing field `kind`"));
  const Json& kind = doc["kind"];
  // The kind is tested as a string first, since reading another JSON type as a string would throw.
  // The message shows such a value in its JSON form.
  if (!kind.is_string() || kind.get<std::string>() != kLexiconKind)
    return std::unexpected(fmt::format("不支持的 kind（期望 {}，实际 {}）", kLexiconKind,
                                       kind.is_string() ? kind.get<std::string>() : kind.dump()));
  // The integer test comes first, so a version given as text or a fraction is refused rather than
  // converted.
  if (!doc["version"].is_number_integer() || doc["version"].get<std::int64_t>() != kLexiconVersion)
    return std::unexpected(fmt::format("不支持的 version（期望 {}，实际 {}）", kLexiconVersion, doc["version"].dump()));
  // Either array may be absent, and merge then treats it as empty; one that is present with
  // another type rejects the whole document.
  for (const char* key : {"glossary_terms", "correction_rules"}) {
    if (doc.contains(key) && !doc[key].is_array())
      return std::unexpected(fmt::format("词表包结构无效：invalid type for `{}`, expected a sequence", key));
  }
  return doc;
}

// All inserts share one transaction: a database error returns before the commit, so neither terms
// nor rules are kept in part.
std::expected<void, std::string> merge(db::Connection& conn, const Json& doc) {
  const std::int64_t now = utils::now_ms();
  db_transaction::Transaction tx(conn);
  if (auto r = tx.begin("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error().message);
  for (const Json& t : doc.value("glossary_terms", Json::array())) {
    auto term = t.is_object() ? string_field(t, "term") : std::nullopt;
    // A malformed or blank entry is skipped instead of failing the import.
    if (!term || kerno::utils::text::trim(*term).empty()) continue;
    // OR IGNORE passes over a term that would break a unique constraint, leaving the local aliases
    // and note untouched. A missing hotword_enabled means true, and both timestamps take the
    // import time.
    auto r = conn.execute(
        "INSERT OR IGNORE INTO glossary_terms (term, aliases, domain, note, hotword_enabled, created_at_ms, "
        "updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
        kerno::utils::text::trim(*term), string_field(t, "aliases").value_or(""), string_field(t, "domain").value_or(""),
        string_field(t, "note").value_or(""), bool_field(t, "hotword_enabled").value_or(true), now);
    if (!r) return std::unexpected(r.error().message);
  }
  for (const Json& rule : doc.value("correction_rules", Json::array())) {
    auto before = rule.is_object() ? string_field(rule, "before_text") : std::nullopt;
    auto after = rule.is_object() ? string_field(rule, "after_text") : std::nullopt;
    // Only the before side must be non-blank. An empty after_text is accepted, so a rule from "um"
    // to "" that deletes a word survives the import. The texts are compared and stored untrimmed,
    // unlike the glossary terms above.
    if (!before || !after || kerno::utils::text::trim(*before).empty() || *before == *after) continue;
    // The bundle's hit count is kept, or 1 when absent, but its updated_at_ms is not read:
    // imported rules are dated now.
    auto r = conn.execute(
        "INSERT OR IGNORE INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, "
        "created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
        *before, *after, static_cast<std::int64_t>(number_field(rule, "hit_count").value_or(1)),
        bool_field(rule, "accepted_as_rule").value_or(false), now);
    if (!r) return std::unexpected(r.error().message);
  }
  if (auto r = tx.commit(); !r) return std::unexpected(r.error().message);
  return {};
}

}  // namespace

std::expected<std::string, std::string> bundle_lexicon_json(db::Connection& conn, std::string_view label) {
  auto terms = glossary_terms(conn);
  if (!terms) return std::unexpected(terms.error());
  auto rules = stable_rules(conn);
  if (!rules) return std::unexpected(rules.error());
  Json doc = Json::object();
  doc["kind"] = kLexiconKind;
  doc["version"] = kLexiconVersion;
  doc["exported_at_ms"] = utils::now_ms();
  doc["exported_by"] = Json{{"app", "kerno-desktop"}, {"optionalLabel", std::string(label)}};
  doc["glossary_terms"] = std::move(*terms);
  doc["correction_rules"] = std::move(*rules);
  auto text = pretty_json(doc);
  if (!text) return std::unexpected(fmt::format("序列化词表包失败：{}", text.error()));
  return *text;
}

std::expected<void, CommandError> apply_embedded_lexicon(const DbState& state, const std::string& bytes) {
  // The repaired copy equals the input only when nothing had to be repaired, so any difference
  // means invalid bytes.
  if (kerno::utils::text::to_valid_utf8(bytes) != bytes)
    return std::unexpected(CommandError::import_project_bundle("lexicon.json 不是合法 UTF-8：invalid utf-8 sequence"));
  auto doc = parse_lexicon(bytes);
  if (!doc) return std::unexpected(CommandError::import_project_bundle(doc.error()));
  // The database is opened only after the document has passed its checks, so a rejected bundle
  // leaves it untouched. A failure to open is reported as a pool error, the rest as import errors.
  auto conn = utils::open_db(state);
  if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
  if (auto r = merge(**conn, *doc); !r) return std::unexpected(CommandError::import_project_bundle(r.error()));
  return {};
}

}  // namespace kerno::project::project_bundle_cmd
