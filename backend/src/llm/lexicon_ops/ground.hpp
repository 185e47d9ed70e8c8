#pragma once
// Judging stage-B operations against the segment each one changes and the lexicon pack: a
// change survives when it only touches punctuation, when the glossary or a stable rule
// explains it, or as a same-length homophone guess the user confirms. Every other
// operation is counted by reason and explained in a warning.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "glossary/lexicon_pack.hpp"
#include "llm/lexicon_ops/types.hpp"
#include "llm/segment_ops.hpp"

namespace kerno::llm::lexicon_ops::ground {

using segment_ops::RefineSegmentItem;
using types::GroundedLexiconFilterResult;
using types::LexiconEvidence;
using types::LexiconProofreadOp;

// "错→对" (both sides non-empty and different) or "错->对" (any sides).
std::optional<std::pair<std::string, std::string>> parse_wrong_right_ref(std::string_view ref);

// Only the letters and numeric characters of the text.
std::string normalize_text_core(std::string_view text);
bool is_punctuation_only_change(std::string_view a, std::string_view b);

// The ref's pair explains the change: old holds the wrong form, the change is more than
// punctuation, and replacing every wrong form by the right one gives the new text up to
// punctuation.
bool segment_rule_evidence_matches_change(std::string_view old_text, std::string_view new_text, std::string_view ref);

// The evidence names something the pack holds.
bool evidence_is_grounded(const glossary::lexicon_pack::LexiconPack& pack, const LexiconEvidence& evidence);

// The accepted operations in input segment order (one per uid, the later one winning),
// the warnings in the order they arose and the counters; the refinement checker's message
// when the accepted operations do not fit the segments.
std::expected<GroundedLexiconFilterResult, std::string> filter_grounded_lexicon_ops(
    const glossary::lexicon_pack::LexiconPack& pack, const std::vector<RefineSegmentItem>& segments, std::vector<LexiconProofreadOp> ops);

}  // namespace kerno::llm::lexicon_ops::ground
