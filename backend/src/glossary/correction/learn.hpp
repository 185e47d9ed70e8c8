#pragma once
// Learning of the correction memory: hit counting with the automatic glossary addition,
// acceptance as a rule, pairs the user stated outright in a segment save, and
// confirmations of known pairs seen in the edited texts.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/sqlite.hpp"
#include "storage/types.hpp"

namespace kerno::glossary::correction::learn {

inline constexpr const char* kInvalidRulePair = "纠错规则前后文本无效。";
// Longest side of an explicit pair that is learned, in code points.
inline constexpr std::size_t kExplicitPairMaxChars = 32;

// (before text, after text).
using CorrectionPair = std::pair<std::string, std::string>;

// One more hit for the pair (a new pair starts at 1), then, from 3 hits on, the right form
// may join the glossary (whose failures are dropped). Forms are stored as given.
std::expected<void, std::string> upsert_correction_memory(storage::Connection& conn, const std::string& before,
                                                          const std::string& after, std::int64_t now_ms);

// Marks the trimmed pair as an accepted rule (created with one hit when new); refuses an
// empty side or equal sides with "纠错规则前后文本无效。".
std::expected<void, std::string> accept_correction_rule(storage::Connection& conn, std::string_view before,
                                                        std::string_view after, std::int64_t now_ms);

// The text without white space and the marks ! , . : ; ? ！ ， ： ； ？ 、 。
std::string strip_correction_learn_noise(std::string_view text);

// Both sides trimmed and stripped of noise; none when a side is then empty or both equal.
std::optional<CorrectionPair> normalize_correction_learn_pair(std::string_view before, std::string_view after);

// Each pair normalised and upserted, in order, unless a side is only ASCII letters, a side
// is longer than 32 code points, or both sides are one Han character. The first database
// error stops and is returned.
std::expected<void, std::string> upsert_explicit_correction_pairs(storage::Connection& conn,
                                                                  const std::vector<CorrectionPair>& pairs,
                                                                  std::int64_t now_ms);

// Counts one hit for every known pair (of the 200 most recently updated) whose wrong form
// left a segment's baseline text and whose right form is now there; once per pair and
// save. Never creates pairs.
std::expected<void, std::string> learn_inferred_pairs_from_segment_save(
    storage::Connection& conn, const std::unordered_map<std::string, std::string>& baseline_by_uid,
    const std::vector<storage::types::SegmentDto>& segments, std::int64_t now_ms);

}  // namespace kerno::glossary::correction::learn
