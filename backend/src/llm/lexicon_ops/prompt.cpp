/*
 * Assembles the stage-B messages. Both the system prompt and the instructions go through
 * resolve_prompt, and the user prompt is collected line by line in a fixed order and joined at the
 * end.
 */
#include "llm/lexicon_ops/prompt.hpp"

#include <fmt/format.h>

#include "llm/prompt_defaults_cmd.hpp"

namespace kerno::llm::lexicon_ops::prompt {

namespace {

namespace defaults = llm::prompt_defaults_cmd;

// Stands under a heading whose list is empty, so the heading is not followed directly by the next
// one.
constexpr const char* kEmptySection = "（空）";

}  // namespace

std::string resolve_stage_b_system_prompt(const std::optional<std::string>& override_text) {
  return defaults::resolve_prompt(override_text, defaults::kStageBSystem);
}

std::string build_stage_b_merged_proofread_prompt(const std::vector<segment_ops::RefineSegmentItem>& segments,
                                                  const glossary::lexicon_pack::LexiconPack& pack,
                                                  const std::optional<std::string>& instructions_override) {
  std::vector<std::string> lines = {defaults::resolve_prompt(instructions_override, defaults::kStageBInstructions),
                                    "词表 canonical："};
  for (const auto& term : pack.terms) lines.push_back(fmt::format("- {}", term));
  if (pack.terms.empty()) lines.emplace_back(kEmptySection);
  lines.emplace_back("纠错规则：");
  // A rule from "A" to "B" becomes its confidence in brackets followed by A→B.
  for (const auto& rule : pack.rules) lines.push_back(fmt::format("- [{}] {}→{}", rule.confidence, rule.wrong, rule.right));
  if (pack.rules.empty()) lines.emplace_back(kEmptySection);
  lines.emplace_back("输入语段：");
  // Segments get no placeholder: with an empty batch the heading is the last line.
  for (const auto& segment : segments) lines.push_back(segment_ops::format_segment_prompt_line(segment));
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace kerno::llm::lexicon_ops::prompt
