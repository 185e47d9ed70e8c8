/*
 * Writes, reads and fills the lexicon bundle document. Text being read passes through JSON
 * parsing, a ban on certain top-level keys, conversion into the document and the kind and version
 * check, and the first stage that fails ends the read with its own message. An export loads terms
 * and rules from the database and adds the current time and an optional label; the serializer
 * turns such a document into text. The export preview uses the same loaders but returns only
 * counts and a few samples.
 */
#include "glossary/lexicon_bundle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "glossary/lexicon_bundle/db.hpp"
#include "storage/queries.hpp"
#include "utils/json_input.hpp"
#include "utils/text.hpp"

namespace kerno::glossary::lexicon_bundle {

namespace {

namespace types = lexicon_bundle::types;
namespace bdb = lexicon_bundle::db;

// Keys are lower-cased before they are looked up here, so entries must be lower case to match:
// "apiKey" is caught by "apikey".
constexpr std::array<std::string_view, 9> kForbiddenKeys = {"uids",    "apikey",   "secret",   "api_key",   "segment",
                                                            "file_id", "segments", "password", "project_id"};

// The first forbidden top-level key in byte order, as written in the file.
std::optional<std::string> forbidden_top_level_key(const Json& j) {
  // A value that is not an object has no keys to object to; judging it is left to the structure
  // step.
  if (!j.is_object()) return std::nullopt;
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  // Sorting fixes which key is reported when several are forbidden. With "uids" and "Secret" in
  // the file, "Secret" is named, as upper-case letters sort first.
  std::sort(keys.begin(), keys.end());
  for (const std::string& key : keys) {
    const std::string lowered = utils::text::ascii_lower(key);
    if (std::find(kForbiddenKeys.begin(), kForbiddenKeys.end(), lowered) != kForbiddenKeys.end()) return key;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> serialize_lexicon_bundle(const LexiconBundleDocument& doc) {
  try {
    // The strict handler throws on text that is not valid UTF-8, and the catch below turns that
    // into an error result.
    return types::document_to_json(doc).dump(2, ' ', false, Json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("序列化词表包失败：{}", e.what()));
  }
}

// The importer calls this too, before its first database read, so a document that did not come
// through the parser is held to the same rule.
std::expected<void, std::string> check_kind_and_version(const LexiconBundleDocument& doc) {
  if (doc.kind != types::kBundleKind)
    return std::unexpected(fmt::format("不支持的 kind（期望 {}，实际 {}）", types::kBundleKind, doc.kind));
  if (doc.version != types::kBundleVersion)
    return std::unexpected(fmt::format("不支持的 version（期望 {}，实际 {}）", types::kBundleVersion, doc.version));
  return {};
}

std::expected<LexiconBundleDocument, std::string> parse_lexicon_bundle_json(std::string_view text) {
  auto parsed = utils::json_input::parse(text, utils::json_input::Repeats::Ignore, utils::json_input::kMaxFileValues);
  if (!parsed) return std::unexpected(fmt::format("词表包 JSON 无法解析：{}", parsed.error().message));
  // Works on the raw JSON, before it is converted to the document type, and looks only at the keys
  // of the outermost object.
  if (auto key = forbidden_top_level_key(*parsed))
    return std::unexpected(fmt::format("词表包禁止包含字段「{}」（不得含语段或密钥）。", *key));
  auto doc = types::document_from_json(*parsed);
  if (!doc) return std::unexpected(fmt::format("词表包结构无效：{}", doc.error()));
  if (auto checked = check_kind_and_version(*doc); !checked) return std::unexpected(checked.error());
  return doc;
}

std::expected<LexiconBundleDocument, std::string> build_lexicon_bundle_export(
    storage::Connection& conn, bool stable_only, const std::optional<std::string>& optional_label) {
  auto terms = bdb::load_glossary_for_export(conn);
  if (!terms) return std::unexpected(terms.error());
  // `stable_only` narrows the rules alone; the glossary is exported in full either way.
  auto rules = bdb::load_rules_for_export(conn, stable_only);
  if (!rules) return std::unexpected(rules.error());
  LexiconBundleDocument doc{.kind = types::kBundleKind,
                            .version = types::kBundleVersion,
                            .exported_at_ms = storage::queries::now_ms(),
                            .exported_by = {types::kBundleApp, std::nullopt},
                            .glossary_terms = std::move(*terms),
                            .correction_rules = std::move(*rules)};
  if (optional_label) {
    std::string label = utils::text::trim(*optional_label);
    if (!label.empty()) doc.exported_by.optional_label = std::move(label);
  }
  return doc;
}

// Uses the export's own loaders, so the term and rule counts match what an export of the same
// database state would hold. The first failing read ends the preview.
std::expected<LexiconBundleExportPreview, std::string> build_lexicon_bundle_export_preview(storage::Connection& conn,
                                                                                          bool stable_only) {
  auto terms = bdb::load_glossary_for_export(conn);
  if (!terms) return std::unexpected(terms.error());
  auto chosen = bdb::load_rules_for_export(conn, stable_only);
  if (!chosen) return std::unexpected(chosen.error());
  // Loaded again without the filter for comparison. When `stable_only` is false both rule counts
  // come from the same query.
  auto all = bdb::load_rules_for_export(conn, false);
  if (!all) return std::unexpected(all.error());
  // These count stored rows before trimming and de-duplication, so they need not equal the
  // difference between the two rule counts.
  auto unstable = bdb::count_unstable_memory_rows(conn);
  if (!unstable) return std::unexpected(unstable.error());
  auto groups = bdb::list_duplicate_before_groups(conn);
  if (!groups) return std::unexpected(groups.error());
  return LexiconBundleExportPreview{.glossary_count = terms->size(),
                                    .rules_export_count = chosen->size(),
                                    .rules_all_deduped_count = all->size(),
                                    .excluded_hit1_unaccepted = unstable->hit1_unaccepted,
                                    .excluded_learning_unaccepted = unstable->learning_unaccepted,
                                    .duplicate_before_group_count = groups->count,
                                    .duplicate_before_samples = std::move(groups->samples)};
}

}  // namespace kerno::glossary::lexicon_bundle
