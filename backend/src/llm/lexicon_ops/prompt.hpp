#pragma once
// The two messages of a stage-B request: the system prompt and the user prompt that joins
// the instructions, the pack's glossary terms and rules, and the batch's segments.
#include <optional>
#include <string>
#include <vector>

#include "postprocess_cmd/postprocess_segment_ops.hpp"
#include "project/lexicon_pack.hpp"

namespace kerno::postprocess_cmd::postprocess_lexicon_ops::prompt {

// The override trimmed, or the default stage-B system prompt.
std::string resolve_stage_b_system_prompt(const std::optional<std::string>& override_text);

std::string build_stage_b_merged_proofread_prompt(const std::vector<postprocess_segment_ops::RefineSegmentItem>& segments,
                                                  const project::lexicon_pack::LexiconPack& pack,
                                                  const std::optional<std::string>& instructions_override);

}  // namespace kerno::postprocess_cmd::postprocess_lexicon_ops::prompt
