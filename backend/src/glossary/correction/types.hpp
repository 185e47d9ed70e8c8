#pragma once
// Records of the correction memory as the workspace, the editor and the glossary prompts
// receive them.
#include <cstdint>
#include <string>

#include "utils/json.hpp"

namespace kerno::glossary::correction::types {

// A pair is stable from this many hits on, or once accepted as a rule.
inline constexpr std::int32_t kStableHitCount = 3;

struct CorrectionMemoryEntryRow {
  std::string wrong;
  std::string right;
  std::int32_t hit_count = 0;
  bool accepted_as_rule = false;
  std::int64_t updated_at_ms = 0;
  bool is_stable = false;
};
void to_json(Json& j, const CorrectionMemoryEntryRow& r);

struct CorrectionRuleRow {
  std::string wrong;
  std::string right;
  std::int32_t hit_count = 0;
  bool accepted_as_rule = false;
};
void to_json(Json& j, const CorrectionRuleRow& r);

struct GlossaryLearnPromptRow {
  std::string after_text;
  std::int32_t hit_count = 0;
  std::string sample_before;
};
void to_json(Json& j, const GlossaryLearnPromptRow& r);

}  // namespace kerno::glossary::correction::types
