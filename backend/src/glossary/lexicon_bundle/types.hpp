#pragma once
// The records of lexicon bundles: the document that carries glossary terms and correction
// rules between installations, the local rows an import compares against, and the wire
// records of the export preview, the import preview and the apply.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "utils/json.hpp"

namespace kerno::glossary::lexicon_bundle::types {

inline constexpr const char* kBundleKind = "kerno_lexicon_bundle";
inline constexpr std::int32_t kBundleVersion = 1;
inline constexpr const char* kBundleApp = "kerno-desktop";

struct LexiconBundleExportedBy {
  std::string app;
  std::optional<std::string> optional_label;
  bool operator==(const LexiconBundleExportedBy&) const = default;
};

struct LexiconBundleGlossaryTerm {
  std::string term;
  std::string aliases;
  std::string domain;
  std::string note;
  bool hotword_enabled = true;
  bool operator==(const LexiconBundleGlossaryTerm&) const = default;
};

struct LexiconBundleCorrectionRule {
  std::string before_text;
  std::string after_text;
  std::int32_t hit_count = 0;
  bool accepted_as_rule = false;
  std::int64_t updated_at_ms = 0;
  bool operator==(const LexiconBundleCorrectionRule&) const = default;
};

struct LexiconBundleDocument {
  std::string kind;
  std::int32_t version = 0;
  std::int64_t exported_at_ms = 0;
  LexiconBundleExportedBy exported_by;
  std::vector<LexiconBundleGlossaryTerm> glossary_terms;
  std::vector<LexiconBundleCorrectionRule> correction_rules;
  bool operator==(const LexiconBundleDocument&) const = default;
};

// The document as the file holds it (member order fixed, an absent label left out).
Json document_to_json(const LexiconBundleDocument& doc);
// Maps a parsed value onto the document: defaults for the optional members, unknown keys
// ignored, a record also accepted as an array of its values. The error names the member.
std::expected<LexiconBundleDocument, std::string> document_from_json(const Json& j);

// A stored glossary row (texts as stored) and a stored correction pair (texts trimmed) have
// the fields of their bundle records.
using LocalGlossaryRow = LexiconBundleGlossaryTerm;
using LocalRuleRow = LexiconBundleCorrectionRule;

struct LexiconBundleExportPreview {
  std::uint64_t glossary_count = 0;
  std::uint64_t rules_export_count = 0;
  std::uint64_t rules_all_deduped_count = 0;
  std::uint64_t excluded_hit1_unaccepted = 0;
  std::uint64_t excluded_learning_unaccepted = 0;
  std::uint64_t duplicate_before_group_count = 0;
  std::vector<std::string> duplicate_before_samples;
};
void to_json(Json& j, const LexiconBundleExportPreview& p);

struct LexiconBundleConflict {
  std::string id;
  std::string kind;  // "glossary" or "rule"
  std::optional<std::string> before_text;
  std::optional<std::string> local_after_text;
  std::optional<std::string> bundle_after_text;
  std::optional<std::string> term;
  std::optional<std::string> local_aliases;
  std::optional<std::string> bundle_aliases;
  std::string message;
};
void to_json(Json& j, const LexiconBundleConflict& c);

struct LexiconBundleImportPreview {
  std::uint64_t insert_glossary = 0;
  std::uint64_t skip_glossary = 0;
  std::uint64_t insert_rules = 0;
  std::uint64_t skip_rules = 0;
  std::uint64_t auto_resolved_rules = 0;
  std::vector<LexiconBundleConflict> conflicts;
};
void to_json(Json& j, const LexiconBundleImportPreview& p);

struct LexiconBundleConflictResolution {
  std::string id;
  std::string choice;
  static std::expected<LexiconBundleConflictResolution, std::string> from_json(const Json& j);
};

struct LexiconBundleImportApplyResult {
  std::uint64_t inserted_glossary = 0;
  std::uint64_t skipped_glossary = 0;
  std::uint64_t inserted_rules = 0;
  std::uint64_t merged_rules = 0;
  std::uint64_t replaced_rules = 0;
};
void to_json(Json& j, const LexiconBundleImportApplyResult& r);

}  // namespace kerno::glossary::lexicon_bundle::types
