/*
 * Writes accepted operations, their evidence and the drop counters as JSON. Each writer first
 * replaces `j` with a new object, so earlier content is lost, and an operation's evidence is
 * nested through its own to_json.
 */
#include "llm/lexicon_ops/types.hpp"

namespace kerno::llm::lexicon_ops::types {

void to_json(Json& j, const LexiconEvidence& e) {
  j = Json::object();
  j["type"] = e.type;
  j["ref"] = e.ref;
}

void to_json(Json& j, const GroundedLexiconOp& op) {
  j = Json::object();
  j["uid"] = op.uid;
  j["text"] = op.text;
  j["evidence"] = op.evidence;
}

void to_json(Json& j, const StageBLexiconDropStats& s) {
  j = Json::object();
  j["parseMalformed"] = s.parse_malformed;
  j["unchanged"] = s.unchanged;
  j["invalid"] = s.invalid;
  j["ungrounded"] = s.ungrounded;
  j["evidenceMismatch"] = s.evidence_mismatch;
  j["llmHomophone"] = s.llm_homophone;
}

}  // namespace kerno::llm::lexicon_ops::types
