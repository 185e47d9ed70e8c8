#pragma once
// Commands of the correction memory: listing, manual save (create, edit, re-confirm),
// delete, acceptance as a rule, the stable rules and the glossary suggestions.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "glossary/correction/types.hpp"
#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::glossary::correction::memory_cmd {

inline constexpr const char* kSaveInvalidPair = "错词与正词均不能为空，且不能相同。";
inline constexpr const char* kDeleteNoPair = "请选择要删除的纠错记忆。";
inline constexpr const char* kDeleteNotFound = "未找到该条纠错记忆。";

struct CorrectionMemorySavePayload {
  std::string wrong;
  std::string right;
  bool accepted_as_rule = false;
  std::optional<std::string> replace_wrong;
  std::optional<std::string> replace_right;

  // An object by camelCase keys (unknown keys ignored, a key given twice refused) or an
  // array of the five values in this order.
  static std::expected<CorrectionMemorySavePayload, std::string> from_json(const Json& j);
};

using types::CorrectionMemoryEntryRow;
using types::CorrectionRuleRow;
using types::GlossaryLearnPromptRow;

std::expected<std::vector<CorrectionMemoryEntryRow>, std::string> correction_memory_list(const DbState& state);
std::expected<void, std::string> correction_memory_save(const DbState& state,
                                                        const CorrectionMemorySavePayload& payload);
std::expected<void, std::string> correction_memory_delete(const DbState& state, const std::string& wrong,
                                                          const std::string& right);
std::expected<void, std::string> correction_accept_rule(const DbState& state, const std::string& before_text,
                                                        const std::string& after_text);
std::expected<std::vector<CorrectionRuleRow>, std::string> correction_stable_rules_list(const DbState& state);
std::expected<std::vector<GlossaryLearnPromptRow>, std::string> correction_glossary_learn_prompts(
    const DbState& state);
std::expected<std::vector<GlossaryLearnPromptRow>, std::string> correction_glossary_mine_candidates(
    const DbState& state);

}  // namespace kerno::glossary::correction::memory_cmd
