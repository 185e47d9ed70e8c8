#pragma once
// The two messages of a stage-B request: the system prompt and the user prompt that joins
// the instructions, the pack's glossary terms and rules, and the batch's segments.
#include <optional>
#include <string>
#include <vector>

#include "glossary/lexicon_pack.hpp"
#include "llm/segment_ops.hpp"

namespace kerno::llm::lexicon_ops::prompt {

// The override trimmed, or the default stage-B system prompt.
std::string resolve_stage_b_system_prompt(const std::optional<std::string>& override_text);

std::string build_stage_b_merged_proofread_prompt(const std::vector<segment_ops::RefineSegmentItem>& segments,
                                                  const glossary::lexicon_pack::LexiconPack& pack,
                                                  const std::optional<std::string>& instructions_override);

}  // namespace kerno::llm::lexicon_ops::prompt
