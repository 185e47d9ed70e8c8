/*
 * Writes the correction memory, whose rows hold a before/after pair, a hit count and an accepted
 * flag. The explicit and the inferred learner filter their pairs and then count them through
 * upsert_correction_memory, which also offers the right form to the glossary by way of hints.
 * accept_correction_rule sets the flag and leaves the count of an existing row alone. No
 * transaction is opened here, so what was written before an error stays unless the caller rolls it
 * back.
 */
#include "glossary/correction/learn.hpp"

#include <algorithm>
#include <set>

#include "glossary/correction/hints.hpp"
#include "storage/queries.hpp"
#include "utils/text.hpp"

namespace kerno::glossary::correction::learn {

namespace {

using utils::text::char_count;
using utils::text::trim;

// Bounds the inferred learning, which searches each changed segment for each candidate.
constexpr std::int64_t kInferCandidateLimit = 200;

// Covers ASCII and full-width marks. Others, such as hyphens, quotes and brackets, fall to the
// default and stay part of the form.
bool is_noise(char32_t c) {
  if (utils::text::is_white_space(c)) return true;
  switch (c) {
    case U'!': case U',': case U'.': case U':': case U';': case U'?':
    case U'！': case U'，': case U'：': case U'；': case U'？':
    case U'、': case U'。':
      return true;
    default:
      return false;
  }
}

// The basic CJK ideograph block with extensions A and B; characters of later extensions do not
// count as Han here.
bool is_han(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF);
}

// One digit, space or non-ASCII byte is enough to make this false: "GPT" is only letters, "GPT4"
// is not.
bool only_ascii_letters(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// The first character spans the whole string exactly when it is the only one. Expects a non-empty
// `s`, which normalize_correction_learn_pair ensures for the explicit pairs.
bool single_han(std::string_view s) {
  auto [cp, len] = utils::text::char_at(s, 0);
  return len == s.size() && is_han(cp);
}

// Explicit pairs that teach nothing: plain words of ASCII letters, long passages, and one
// Han character swapped for another.
bool explicit_pair_learnable(const CorrectionPair& p) {
  const auto& [before, after] = p;
  if (only_ascii_letters(before) || only_ascii_letters(after)) return false;
  if (char_count(before) > kExplicitPairMaxChars || char_count(after) > kExplicitPairMaxChars) return false;
  // Both sides must be single for the refusal: "他" -> "她" is dropped, "他" -> "他们" is learned.
  return !(single_han(before) && single_han(after));
}

// Both sides trimmed; none when one is blank or both are the same.
std::optional<CorrectionPair> usable_pair(std::string_view before, std::string_view after) {
  CorrectionPair p{trim(before), trim(after)};
  if (p.first.empty() || p.second.empty() || p.first == p.second) return std::nullopt;
  return p;
}

std::expected<std::vector<CorrectionPair>, std::string> recent_known_pairs(storage::Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT before_text, after_text FROM correction_memory WHERE trim(before_text) != '' AND trim(after_text) != '' "
      "ORDER BY updated_at_ms DESC LIMIT ?1");
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(kInferCandidateLimit); !b) return std::unexpected(b.error().message);
  std::vector<CorrectionPair> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    if (auto p = usable_pair(stmt->get_text(0), stmt->get_text(1))) out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace

std::expected<void, std::string> upsert_correction_memory(storage::Connection& conn, const std::string& before,
                                                          const std::string& after, std::int64_t now_ms) {
  // The upsert needs a unique key over (before_text, after_text). On conflict the creation time
  // and the accepted flag stay as they are, so counting another hit does not undo an acceptance.
  auto r = conn.execute(
      "INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
      "updated_at_ms)VALUES (?1, ?2, 1, 0, ?3, ?3)ON CONFLICT(before_text, after_text)DO UPDATE SET hit_count = "
      "hit_count + 1, updated_at_ms = excluded.updated_at_ms",
      before, after, now_ms);
  if (!r) return std::unexpected(r.error().message);
  // The increment happens inside the SQL, so the new count is read back before the glossary
  // threshold can be tested.
  auto hits = storage::queries::first_row(conn, "SELECT hit_count FROM correction_memory WHERE before_text = ?1 AND after_text = ?2",
                               before, after);
  if (!hits) return std::unexpected(hits.error());
  // A term the glossary cannot take leaves the pair counted all the same.
  (void)hints::maybe_auto_add_glossary_for_memory_hit(conn, after,
                                                                 static_cast<std::int32_t>(hits->get_int64(0)), now_ms);
  return {};
}

std::expected<void, std::string> accept_correction_rule(storage::Connection& conn, std::string_view before,
                                                        std::string_view after, std::int64_t now_ms) {
  auto pair = usable_pair(before, after);
  if (!pair) return std::unexpected(std::string(kInvalidRulePair));
  // An existing pair with 4 hits keeps its 4 and gains the flag. Acceptance by itself does not
  // offer the right form to the glossary.
  auto r = conn.execute(
      "INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
      "updated_at_ms)VALUES (?1, ?2, 1, 1, ?3, ?3)ON CONFLICT(before_text, after_text)DO UPDATE SET "
      "accepted_as_rule = 1, updated_at_ms = excluded.updated_at_ms",
      pair->first, pair->second, now_ms);
  if (!r) return std::unexpected(r.error().message);
  return {};
}

std::string strip_correction_learn_noise(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Advances by whole characters, so a multi-byte sequence is not split. Noise inside the text
  // goes as well: "你 好，" becomes "你好".
  for (std::size_t i = 0; i < text.size();) {
    auto [cp, len] = utils::text::char_at(text, i);
    if (!is_noise(cp)) out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

std::optional<CorrectionPair> normalize_correction_learn_pair(std::string_view before, std::string_view after) {
  CorrectionPair p{strip_correction_learn_noise(trim(before)), strip_correction_learn_noise(trim(after))};
  // Tested after stripping, so a change of punctuation or spacing alone, such as "你好。" -> "你好",
  // teaches nothing.
  if (p.first.empty() || p.second.empty() || p.first == p.second) return std::nullopt;
  return p;
}

std::expected<void, std::string> upsert_explicit_correction_pairs(storage::Connection& conn,
                                                                  const std::vector<CorrectionPair>& pairs,
                                                                  std::int64_t now_ms) {
  for (const auto& [before, after] : pairs) {
    auto p = normalize_correction_learn_pair(before, after);
    // The filters see the stripped forms, so removed marks do not count towards the 32 characters.
    if (!p || !explicit_pair_learnable(*p)) continue;
    // A pair listed twice counts two hits here, unlike in the inferred learning below.
    if (auto r = upsert_correction_memory(conn, p->first, p->second, now_ms); !r) return r;
  }
  return {};
}

std::expected<void, std::string> learn_inferred_pairs_from_segment_save(
    storage::Connection& conn, const std::unordered_map<std::string, std::string>& baseline_by_uid,
    const std::vector<storage::types::SegmentDto>& segments, std::int64_t now_ms) {
  auto candidates = recent_known_pairs(conn);
  if (!candidates) return std::unexpected(candidates.error());
  // Static, so the reference taken in the loop stays valid without a copy. A segment without a
  // baseline compares against this empty text, which holds no wrong form, and so confirms nothing.
  static const std::string kNoBaseline;
  // The set counts a pair once however many segments show it, and the writes start only after all
  // segments have been compared.
  std::set<CorrectionPair> hits;
  for (const auto& s : segments) {
    if (!s.uid) continue;
    const std::string uid = trim(*s.uid);
    if (uid.empty()) continue;
    auto it = baseline_by_uid.find(uid);
    const std::string& baseline = it == baseline_by_uid.end() ? kNoBaseline : it->second;
    if (baseline == s.text) continue;
    for (const auto& pair : *candidates) {
      const auto& [wrong, right] = pair;
      // For "ab" -> "ac", baseline "ab x" saved as "ac x" is a hit; saved as "ab ac" it is not,
      // because the wrong form is still there.
      if (baseline.find(wrong) != std::string::npos && s.text.find(right) != std::string::npos &&
          s.text.find(wrong) == std::string::npos)
        hits.insert(pair);
    }
  }
  for (const auto& [before, after] : hits)
    if (auto r = upsert_correction_memory(conn, before, after, now_ms); !r) return r;
  return {};
}

}  // namespace kerno::glossary::correction::learn
