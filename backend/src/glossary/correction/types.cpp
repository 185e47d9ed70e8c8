/*
 * Turns the three row types into JSON objects with camelCase keys, through to_json overloads
 * chosen by argument type; the keys are spelled out here, so renaming a struct member need not
 * change what readers of the JSON see.
 */
#include "glossary/correction/types.hpp"

namespace kerno::glossary::correction::types {

void to_json(Json& j, const CorrectionMemoryEntryRow& r) {
  j = Json::object();
  j["wrong"] = r.wrong;
  j["right"] = r.right;
  j["hitCount"] = r.hit_count;
  j["acceptedAsRule"] = r.accepted_as_rule;
  j["updatedAtMs"] = r.updated_at_ms;
  j["isStable"] = r.is_stable;
}

void to_json(Json& j, const CorrectionRuleRow& r) {
  j = Json::object();
  j["wrong"] = r.wrong;
  j["right"] = r.right;
  j["hitCount"] = r.hit_count;
  j["acceptedAsRule"] = r.accepted_as_rule;
}

void to_json(Json& j, const GlossaryLearnPromptRow& r) {
  j = Json::object();
  j["afterText"] = r.after_text;
  j["hitCount"] = r.hit_count;
  j["sampleBefore"] = r.sample_before;
}

}  // namespace kerno::glossary::correction::types
