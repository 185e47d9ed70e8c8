/*
 * Turns lexicon bundle documents into JSON and back, and writes the wire records of the export
 * preview, the import preview and the apply. Decoding is table driven: document_from_json hands a
 * member table to decode, which calls the read overload for the member's type, and the overloads
 * for records and lists lead back into decode with a longer path. The first failure travels up
 * unchanged as a display text that names the member, such as glossary_terms[2].term. Nothing here
 * touches the database or keeps state between calls.
 */
#include "glossary/lexicon_bundle/types.hpp"

#include <fmt/format.h>

#include <limits>

#include "utils/record_decode.hpp"

namespace kerno::glossary::lexicon_bundle::types {

namespace {

using Status = std::expected<void, std::string>;

// Numbers are shown with their value, so an error can report 小数 1.5; strings, arrays and objects
// give only their type, which keeps long contents out of the message.
std::string kind_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "布尔值";
    case Json::value_t::string:
      return "字符串";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return fmt::format("整数 {}", v.dump());
    case Json::value_t::number_float:
      return fmt::format("小数 {}", v.dump());
    case Json::value_t::array:
      return "数组";
    case Json::value_t::object:
      return "对象";
    default:
      return "其他值";
  }
}

std::string wrong_type(const std::string& path, const Json& v, std::string_view expected) {
  return fmt::format("{} 应为{}，实际为{}", path, expected, kind_of(v));
}

Status read(const Json& v, const std::string& path, std::string& out) {
  if (!v.is_string()) return std::unexpected(wrong_type(path, v, "字符串"));
  out = v.get<std::string>();
  return {};
}

// A JSON null clears the value. An absent key does not reach this overload, because decode skips
// it and leaves the member's default.
Status read(const Json& v, const std::string& path, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // Read into a local string first, so out changes only on success.
  std::string s;
  if (auto r = read(v, path, s); !r) return r;
  out = std::move(s);
  return {};
}

Status read(const Json& v, const std::string& path, bool& out) {
  if (!v.is_boolean()) return std::unexpected(wrong_type(path, v, "布尔值"));
  out = v.get<bool>();
  return {};
}

// For bool members the non-template overload above wins overload resolution, so true is not
// handled as a number here.
template <class I>
  requires std::is_integral_v<I>
Status read(const Json& v, const std::string& path, I& out) {
  constexpr std::string_view name = sizeof(I) == 4 ? "32 位整数" : "64 位整数";
  // Must come before the signed test: is_number_integer is also true for unsigned values, and 2^63
  // read as int64 would turn negative and pass for a 64-bit member. 3000000000 for a 32-bit member
  // fails here, since the maximum is 2147483647.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
      return std::unexpected(fmt::format("{} 超出{}范围：{}", path, name, u));
    out = static_cast<I>(u);
    return {};
  }
  // The parser stores negative numbers as signed, so the lower bound is tested here too.
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < std::numeric_limits<I>::min() || i > std::numeric_limits<I>::max())
      return std::unexpected(fmt::format("{} 超出{}范围：{}", path, name, i));
    out = static_cast<I>(i);
    return {};
  }
  // Fractions end here as well: 1.0 is stored as a float and is refused, not converted.
  return std::unexpected(wrong_type(path, v, name));
}

// These must be declared before the templates below. Lookup at instantiation searches the types
// namespace but not the unnamed namespace inside it, so an overload declared later would not be
// found.
Status read(const Json& v, const std::string& path, LexiconBundleExportedBy& out);
Status read(const Json& v, const std::string& path, LexiconBundleGlossaryTerm& out);
Status read(const Json& v, const std::string& path, LexiconBundleCorrectionRule& out);
template <class R>
Status read(const Json& v, const std::string& path, std::vector<R>& out);

// One row of a member table. A plain function pointer for read lets a table be constexpr and mix
// members of different types.
template <class R>
struct Member {
  const char* key;
  bool required;
  Status (*read)(R&, const Json&, const std::string&);
};

// Adapts a member pointer to the signature that Member::read expects; the type of record.*Field
// picks the read overload at compile time.
template <auto Field, class R>
Status member(R& record, const Json& v, const std::string& path) {
  return read(v, path, record.*Field);
}

// An object by its keys (unknown ones ignored, the last of a repeated key counts), or an
// array of the values in member order, where trailing members with defaults may be left out.
template <class R, std::size_t N>
std::expected<R, std::string> decode(const Json& j, const Member<R> (&members)[N], const std::string& path) {
  // Members that are left out keep the initializers of the struct, so hotword_enabled stays true.
  R record{};
  // At the top level the path is empty and the key stands alone, as in version; one level down it
  // gives exported_by.app.
  auto at = [&path](const char* key) { return path.empty() ? std::string(key) : path + "." + key; };
  if (j.is_array()) {
    if (j.size() > N)
      return std::unexpected(fmt::format("{} 的数组形式最多 {} 项，实际 {} 项", path.empty() ? "文档" : path, N, j.size()));
    // Position decides the member, so the order of the table is part of the array format. For a
    // glossary term, ["a","b"] sets term and aliases and leaves the rest at their defaults, while
    // [] fails on the required term.
    for (std::size_t i = 0; i < N; ++i) {
      if (i < j.size()) {
        if (auto r = members[i].read(record, j[i], at(members[i].key)); !r) return std::unexpected(r.error());
      } else if (members[i].required) {
        return std::unexpected(fmt::format("缺少字段 {}", at(members[i].key)));
      }
    }
    return record;
  }
  if (!j.is_object()) return std::unexpected(wrong_type(path.empty() ? "文档" : path, j, "对象"));
  // The loop runs over the table, not the object, so the first error reported follows table order
  // whatever the order of the keys.
  for (const auto& m : members) {
    auto found = j.find(m.key);
    if (found == j.end()) {
      if (m.required) return std::unexpected(fmt::format("缺少字段 {}", at(m.key)));
      continue;
    }
    // A key holding null counts as present: a plain string member then fails with a type error,
    // and an optional one becomes empty.
    if (auto r = m.read(record, *found, at(m.key)); !r) return std::unexpected(r.error());
  }
  return record;
}

// Lets a nested record reuse decode; out is assigned only when the whole record was read.
template <class R, std::size_t N>
Status read_record(const Json& v, const std::string& path, const Member<R> (&members)[N], R& out) {
  auto r = decode(v, members, path);
  if (!r) return std::unexpected(r.error());
  out = std::move(*r);
  return {};
}

Status read(const Json& v, const std::string& path, LexiconBundleExportedBy& out) {
  static constexpr Member<LexiconBundleExportedBy> kMembers[] = {
      {"app", true, member<&LexiconBundleExportedBy::app>},
      {"optionalLabel", false, member<&LexiconBundleExportedBy::optional_label>},
  };
  return read_record(v, path, kMembers, out);
}

// Only term is required. A member added anywhere but at the end would shift the positions of the
// array form.
Status read(const Json& v, const std::string& path, LexiconBundleGlossaryTerm& out) {
  static constexpr Member<LexiconBundleGlossaryTerm> kMembers[] = {
      {"term", true, member<&LexiconBundleGlossaryTerm::term>},
      {"aliases", false, member<&LexiconBundleGlossaryTerm::aliases>},
      {"domain", false, member<&LexiconBundleGlossaryTerm::domain>},
      {"note", false, member<&LexiconBundleGlossaryTerm::note>},
      {"hotword_enabled", false, member<&LexiconBundleGlossaryTerm::hotword_enabled>},
  };
  return read_record(v, path, kMembers, out);
}

// All five members are required, so the array form must hold exactly five values.
Status read(const Json& v, const std::string& path, LexiconBundleCorrectionRule& out) {
  static constexpr Member<LexiconBundleCorrectionRule> kMembers[] = {
      {"before_text", true, member<&LexiconBundleCorrectionRule::before_text>},
      {"after_text", true, member<&LexiconBundleCorrectionRule::after_text>},
      {"hit_count", true, member<&LexiconBundleCorrectionRule::hit_count>},
      {"accepted_as_rule", true, member<&LexiconBundleCorrectionRule::accepted_as_rule>},
      {"updated_at_ms", true, member<&LexiconBundleCorrectionRule::updated_at_ms>},
  };
  return read_record(v, path, kMembers, out);
}

// One bad item fails the whole list. out may then be partly filled, but decode drops the record it
// belongs to.
template <class R>
Status read(const Json& v, const std::string& path, std::vector<R>& out) {
  if (!v.is_array()) return std::unexpected(wrong_type(path, v, "数组"));
  out.clear();
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    R item{};
    if (auto r = read(v[i], fmt::format("{}[{}]", path, i), item); !r) return r;
    out.push_back(std::move(item));
  }
  return {};
}

// Empty texts are written too, so an exported term carries all five keys.
Json term_json(const LexiconBundleGlossaryTerm& t) {
  Json j = Json::object();
  j["term"] = t.term;
  j["aliases"] = t.aliases;
  j["domain"] = t.domain;
  j["note"] = t.note;
  j["hotword_enabled"] = t.hotword_enabled;
  return j;
}

Json rule_json(const LexiconBundleCorrectionRule& r) {
  Json j = Json::object();
  j["before_text"] = r.before_text;
  j["after_text"] = r.after_text;
  j["hit_count"] = r.hit_count;
  j["accepted_as_rule"] = r.accepted_as_rule;
  j["updated_at_ms"] = r.updated_at_ms;
  return j;
}

}  // namespace

// The keys are the ones document_from_json and its member tables look up, so a rename has to be
// made in both places.
Json document_to_json(const LexiconBundleDocument& doc) {
  Json j = Json::object();
  j["kind"] = doc.kind;
  j["version"] = doc.version;
  j["exported_at_ms"] = doc.exported_at_ms;
  Json by = Json::object();
  by["app"] = doc.exported_by.app;
  put_if_present(by, "optionalLabel", doc.exported_by.optional_label);
  j["exported_by"] = std::move(by);
  // Assigned before the loop so that an empty list is written as [] and the key is not missing.
  j["glossary_terms"] = Json::array();
  for (const auto& t : doc.glossary_terms) j["glossary_terms"].push_back(term_json(t));
  j["correction_rules"] = Json::array();
  for (const auto& r : doc.correction_rules) j["correction_rules"].push_back(rule_json(r));
  return j;
}

// Checks shape and types only; kind and version are not compared with kBundleKind and
// kBundleVersion here. The empty path makes errors name the members without a prefix.
std::expected<LexiconBundleDocument, std::string> document_from_json(const Json& j) {
  static constexpr Member<LexiconBundleDocument> kMembers[] = {
      {"kind", true, member<&LexiconBundleDocument::kind>},
      {"version", true, member<&LexiconBundleDocument::version>},
      {"exported_at_ms", true, member<&LexiconBundleDocument::exported_at_ms>},
      {"exported_by", true, member<&LexiconBundleDocument::exported_by>},
      {"glossary_terms", false, member<&LexiconBundleDocument::glossary_terms>},
      {"correction_rules", false, member<&LexiconBundleDocument::correction_rules>},
  };
  return decode(j, kMembers, "");
}

// The wire records use camelCase keys, unlike the snake_case of the bundle's terms and rules.
void to_json(Json& j, const LexiconBundleExportPreview& p) {
  j = Json::object();
  j["glossaryCount"] = p.glossary_count;
  j["rulesExportCount"] = p.rules_export_count;
  j["rulesAllDedupedCount"] = p.rules_all_deduped_count;
  j["excludedHit1Unaccepted"] = p.excluded_hit1_unaccepted;
  j["excludedLearningUnaccepted"] = p.excluded_learning_unaccepted;
  j["duplicateBeforeGroupCount"] = p.duplicate_before_group_count;
  j["duplicateBeforeSamples"] = p.duplicate_before_samples;
}

// The optional texts keep their keys when they have no value, whereas the bundle leaves out an
// absent label.
void to_json(Json& j, const LexiconBundleConflict& c) {
  j = Json::object();
  j["id"] = c.id;
  j["kind"] = c.kind;
  j["beforeText"] = or_null(c.before_text);
  j["localAfterText"] = or_null(c.local_after_text);
  j["bundleAfterText"] = or_null(c.bundle_after_text);
  j["term"] = or_null(c.term);
  j["localAliases"] = or_null(c.local_aliases);
  j["bundleAliases"] = or_null(c.bundle_aliases);
  j["message"] = c.message;
}

// The conflict list is converted element by element with the to_json above, which
// argument-dependent lookup finds.
void to_json(Json& j, const LexiconBundleImportPreview& p) {
  j = Json::object();
  j["insertGlossary"] = p.insert_glossary;
  j["skipGlossary"] = p.skip_glossary;
  j["insertRules"] = p.insert_rules;
  j["skipRules"] = p.skip_rules;
  j["autoResolvedRules"] = p.auto_resolved_rules;
  j["conflicts"] = p.conflicts;
}

// Uses the shared record decoder, not the local tables. The field table gives no list of allowed
// values for choice, so it is not judged here.
std::expected<LexiconBundleConflictResolution, std::string> LexiconBundleConflictResolution::from_json(const Json& j) {
  namespace rd = utils::record_decode;
  static constexpr rd::Field<LexiconBundleConflictResolution> kFields[] = {
      {"id", nullptr, rd::read_member<&LexiconBundleConflictResolution::id>, true},
      {"choice", nullptr, rd::read_member<&LexiconBundleConflictResolution::choice>, true},
  };
  return rd::decode_record(j, kFields, "LexiconBundleConflictResolution");
}

void to_json(Json& j, const LexiconBundleImportApplyResult& r) {
  j = Json::object();
  j["insertedGlossary"] = r.inserted_glossary;
  j["skippedGlossary"] = r.skipped_glossary;
  j["insertedRules"] = r.inserted_rules;
  j["mergedRules"] = r.merged_rules;
  j["replacedRules"] = r.replaced_rules;
}

}  // namespace kerno::glossary::lexicon_bundle::types
