/*
 * Decides which proposed text changes to transcript segments may stand and what evidence each is
 * filed under. An operation is matched to its segment by uid, then tried against a series of
 * explanations from the strongest to the weakest: punctuation only, the evidence it cites, any
 * rule in the pack, and last a similar length. The first that holds settles the evidence, which
 * may replace what the operation claimed. Texts are mostly compared by their letters and digits,
 * so differences in punctuation do not count against a change. Survivors pass through the segment
 * checker before they are returned.
 */
#include "llm/lexicon_ops/ground.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "utils/text.hpp"

namespace kerno::llm::lexicon_ops::ground {

namespace {

using utils::text::trim;
namespace segment_ops = llm::segment_ops;

constexpr std::string_view kArrow = "→";
constexpr std::string_view kAsciiArrow = "->";
constexpr const char* kPunctuationRef = "补标点";

struct TypeAlias {
  const char* type;
  std::initializer_list<const char*> forms;
};
// Forms are compared with a trimmed, lower-cased type, so they must be lower-case. The scan goes
// on after a match, so a canonical name must not appear as a form in a later row.
const TypeAlias kTypeAliases[] = {
    {"punctuation", {"punctuation", "punct", "标点", "补标点"}},
    {"glossary", {"glossary", "术语", "术语表", "词表"}},
    {"rule", {"rule", "规则", "纠错", "纠错记忆"}},
    {"homophone", {"homophone", "同音", "同音推测", "同音猜测"}},
    {"inconsistent_term", {"inconsistent_term", "不一致", "术语统一"}},
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool is_term(const glossary::lexicon_pack::LexiconPack& pack, std::string_view text) { return std::ranges::find(pack.terms, text) != pack.terms.end(); }

bool right_side_is_term(const glossary::lexicon_pack::LexiconPack& pack, std::string_view ref) {
  auto pair = parse_wrong_right_ref(ref);
  return pair && is_term(pack, pair->second);
}

// A type without an alias row passes through unchanged and later fails as ungrounded. Only
// punctuation gets a default ref.
LexiconEvidence normalize_evidence(std::string_view type, std::string_view ref) {
  LexiconEvidence e{.type = utils::text::unicode_lower(trim(type)), .ref = trim(ref)};
  for (const auto& alias : kTypeAliases)
    if (std::ranges::any_of(alias.forms, [&](const char* form) { return e.type == form; })) e.type = alias.type;
  if (e.type == "punctuation" && e.ref.empty()) e.ref = kPunctuationRef;
  return e;
}

// Being grounded shows only that the pack knows the ref; this checks that the ref explains this
// particular edit. Punctuation evidence ends at the final false, since the filter has already
// accepted real punctuation-only edits before calling here.
bool change_fits_evidence(const glossary::lexicon_pack::LexiconPack& pack, const LexiconEvidence& e, std::string_view old_text,
                          std::string_view new_text) {
  if (e.type == "glossary") {
    // A pair must account for the whole edit and lead to a pack term. A bare term only has to
    // occur in the new text.
    if (auto pair = parse_wrong_right_ref(e.ref))
      return segment_rule_evidence_matches_change(old_text, new_text, e.ref) && is_term(pack, pair->second);
    return is_term(pack, e.ref) && contains(new_text, e.ref);
  }
  if (e.type == "rule" || e.type == "homophone") return segment_rule_evidence_matches_change(old_text, new_text, e.ref);
  // The same term must occur in both the ref and the new text.
  if (e.type == "inconsistent_term")
    return std::ranges::any_of(pack.terms, [&](const auto& t) { return contains(e.ref, t) && contains(new_text, t); });
  return false;
}

bool is_homophone_length(std::string_view old_text, std::string_view new_text) {
  const auto o = utils::text::char_count(normalize_text_core(old_text));
  const auto n = utils::text::char_count(normalize_text_core(new_text));
  if (n == 0) return false;
  if (o == 0) return n <= 32;
  const double ratio = static_cast<double>(n) / static_cast<double>(o);
  return ratio >= 0.7 && ratio <= 1.35;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> parse_wrong_right_ref(std::string_view raw) {
  const std::string ref = trim(raw);
  const std::string_view view(ref);
  // The first "→" settles the result, with no fallback to "->" when its sides are refused: "A→A"
  // yields nothing, while "A->A" yields a pair.
  if (const auto at = view.find(kArrow); at != std::string_view::npos) {
    std::string wrong = trim(view.substr(0, at)), right = trim(view.substr(at + kArrow.size()));
    if (wrong.empty() || right.empty() || wrong == right) return std::nullopt;
    return std::pair{std::move(wrong), std::move(right)};
  }
  if (const auto at = view.find(kAsciiArrow); at != std::string_view::npos)
    return std::pair{trim(view.substr(0, at)), trim(view.substr(at + kAsciiArrow.size()))};
  return std::nullopt;
}

// Case is kept, so "Abc" and "abc" have different cores and count as more than a punctuation
// change.
std::string normalize_text_core(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, len] = utils::text::char_at(text, i);
    if (utils::text::is_alphanumeric(c)) out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

bool is_punctuation_only_change(std::string_view a, std::string_view b) {
  return normalize_text_core(a) == normalize_text_core(b);
}

bool segment_rule_evidence_matches_change(std::string_view old_text, std::string_view new_text, std::string_view ref) {
  auto pair = parse_wrong_right_ref(ref);
  if (!pair || !contains(old_text, pair->first) || is_punctuation_only_change(old_text, new_text)) return false;
  // With ref "登路→登录", old "请登路" becomes "请登录", which matches new "请登录。" because the cores are
  // equal. If the wrong form occurs twice and the new text corrects one, the match fails.
  const std::string replaced = utils::text::replace_all(old_text, pair->first, pair->second);
  return replaced == new_text || is_punctuation_only_change(replaced, new_text);
}

bool evidence_is_grounded(const glossary::lexicon_pack::LexiconPack& pack, const LexiconEvidence& evidence) {
  // Only trimming and lower-casing happen here. Aliases such as "术语" are not mapped, so evidence
  // has to go through normalize_evidence first.
  const std::string type = utils::text::unicode_lower(trim(evidence.type));
  const std::string ref = trim(evidence.ref);
  if (ref.empty()) return false;
  if (type == "glossary") return is_term(pack, ref) || right_side_is_term(pack, ref);
  if (type == "rule" || type == "homophone") {
    // The rule must match the ref exactly, so "错 → 对" with spaces misses it, but can still pass
    // when its trimmed right side is a pack term.
    const bool names_rule = std::ranges::any_of(pack.rules, [&](const auto& rule) {
      return ref == fmt::format("{}{}{}", rule.wrong, kArrow, rule.right) ||
             ref == fmt::format("{}{}{}", rule.wrong, kAsciiArrow, rule.right);
    });
    return names_rule || right_side_is_term(pack, ref);
  }
  if (type == "punctuation") return contains(ref, "标点");
  if (type == "inconsistent_term") return std::ranges::any_of(pack.terms, [&](const auto& t) { return contains(ref, t); });
  return false;
}

std::expected<GroundedLexiconFilterResult, std::string> filter_grounded_lexicon_ops(
    const glossary::lexicon_pack::LexiconPack& pack, const std::vector<RefineSegmentItem>& segments, std::vector<LexiconProofreadOp> ops) {
  GroundedLexiconFilterResult result;
  auto& stats = result.stats;
  // Trimmed uid -> the first segment with it.
  std::map<std::string, std::size_t> segment_of;
  // Segments with an empty uid cannot be targeted. Keys are trimmed but op.uid is looked up as
  // given, so it must arrive trimmed.
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (std::string uid = trim(segments[i].uid); !uid.empty()) segment_of.try_emplace(std::move(uid), i);

  // The ordered key puts results in segment order whatever the order of operations. A later
  // operation that is dropped or unchanged leaves an earlier accepted one in place.
  std::map<std::size_t, types::GroundedLexiconOp> accepted;  // by segment position
  for (auto& op : ops) {
    if (op.op != "update_text") {
      result.warnings.push_back(fmt::format("丢弃非 update_text op：{}", op.op));
      ++stats.invalid;
      continue;
    }
    auto found = segment_of.find(op.uid);
    if (found == segment_of.end()) {
      result.warnings.push_back(fmt::format("丢弃未知 uid：{}", op.uid));
      ++stats.invalid;
      continue;
    }
    const std::string& old_text = segments[found->second].text;
    const std::string& new_text = op.text;
    if (old_text == new_text) {
      ++stats.unchanged;
      continue;
    }
    // This moves op.text, which new_text refers to, so neither may be read after a call; each call
    // is followed by continue.
    const auto accept = [&](LexiconEvidence evidence) {
      accepted[found->second] = {.uid = op.uid, .text = std::move(op.text), .evidence = std::move(evidence)};
    };
    if (is_punctuation_only_change(old_text, new_text)) {
      accept({.type = "punctuation", .ref = kPunctuationRef});
      continue;
    }
    LexiconEvidence evidence = normalize_evidence(op.evidence_type, op.evidence_ref);
    // Kept in a variable because it also selects the warning and the counter at the end of the
    // loop.
    const bool grounded = evidence_is_grounded(pack, evidence);
    if (grounded && change_fits_evidence(pack, evidence, old_text, new_text)) {
      accept(std::move(evidence));
      continue;
    }
    // The cited evidence failed, yet a pack rule may still explain the edit. The first such rule
    // in pack order becomes the evidence.
    auto rescue = std::ranges::find_if(pack.rules, [&](const auto& rule) {
      return segment_rule_evidence_matches_change(old_text, new_text, fmt::format("{}{}{}", rule.wrong, kArrow, rule.right));
    });
    if (rescue != pack.rules.end()) {
      accept({.type = "rule", .ref = fmt::format("{}{}{}", rescue->wrong, kArrow, rescue->right)});
      continue;
    }
    if (is_homophone_length(old_text, new_text)) {
      ++stats.llm_homophone;
      accept({.type = "llm_homophone", .ref = evidence.ref.empty() ? std::string("模型同音推测") : evidence.ref});
      continue;
    }
    // Both formats must keep the same three placeholders in the same order, as fmt::runtime gives
    // up the compile-time check.
    const auto drop_text = grounded ? "丢弃依据与语段不符 op uid={} evidence={}:{}" : "丢弃无依据 op uid={} evidence={}:{}";
    result.warnings.push_back(fmt::format(fmt::runtime(drop_text), op.uid, evidence.type, evidence.ref));
    ++(grounded ? stats.evidence_mismatch : stats.ungrounded);
  }

  std::vector<segment_ops::SegmentRefineOp> as_updates;
  for (auto& [position, item] : accepted) {
    // The checker's entry is built from the item's uid and text, so this must come before the item
    // is moved into the result.
    as_updates.push_back(segment_ops::SegmentRefineOp::update_text(item.uid, item.text));
    result.items.push_back(std::move(item));
  }
  // A refusal fails the whole call, and the warnings and counters gathered so far are not
  // returned.
  if (auto valid = segment_ops::validate_refine_ops(segments, as_updates); !valid) return std::unexpected(valid.error());
  return result;
}

}  // namespace kerno::llm::lexicon_ops::ground
