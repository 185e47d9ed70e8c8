#pragma once
// The six default prompt texts of the LLM operations, the user's replacement texts that
// travel with each request, and the rule that picks one of the two. Command
// "get_llm_prompt_defaults" hands the defaults to the prompt editor.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace kerno::llm::prompt_defaults_cmd {

extern const std::string_view kStageBSystem;
extern const std::string_view kStageBInstructions;
extern const std::string_view kAutoPunctuateSystem;
extern const std::string_view kAutoPunctuateInstructions;
extern const std::string_view kExportPolishSystem;
extern const std::string_view kExportPolishInstructions;

// Each field also under its snake_case name; null counts as absent.
struct PostprocessPromptOverrides {
  std::optional<std::string> stage_b_system;
  std::optional<std::string> stage_b_instructions;
  std::optional<std::string> auto_punctuate_system;
  std::optional<std::string> auto_punctuate_instructions;
  std::optional<std::string> export_polish_system;
  std::optional<std::string> export_polish_instructions;
  static std::expected<PostprocessPromptOverrides, std::string> from_json(const Json& j);
};

// The override trimmed, or the default when it is absent or blank.
std::string resolve_prompt(const std::optional<std::string>& override_text, std::string_view default_text);

// {"stageBSystem", "stageBInstructions", "autoPunctuateSystem", "autoPunctuateInstructions",
// "exportPolishSystem", "exportPolishInstructions"} in that order.
Json get_llm_prompt_defaults();

}  // namespace kerno::llm::prompt_defaults_cmd
