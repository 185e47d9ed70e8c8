#pragma once
// Records of stage-B proofreading: one operation as the model proposed it, an accepted
// operation with its normalised evidence, and the counters of the operations dropped and
// why. Reading them is `parse`; judging them is `ground`.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/json.hpp"

namespace kerno::llm::lexicon_ops::types {

// One parsed operation, every field trimmed; uid, text and evidence type are never empty.
struct LexiconProofreadOp {
  std::string op;
  std::string uid;
  std::string text;
  std::string evidence_type;
  std::string evidence_ref;
};

struct LexiconProofreadParse {
  std::vector<LexiconProofreadOp> ops;
  std::optional<std::string> rationale;
  std::uint64_t malformed = 0;  // operation objects found but not readable
};

struct LexiconEvidence {
  std::string type;
  std::string ref;
};
void to_json(Json& j, const LexiconEvidence& e);

struct GroundedLexiconOp {
  std::string uid;
  std::string text;
  LexiconEvidence evidence;
};
void to_json(Json& j, const GroundedLexiconOp& op);

struct StageBLexiconDropStats {
  std::uint64_t parse_malformed = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t invalid = 0;
  std::uint64_t ungrounded = 0;
  std::uint64_t evidence_mismatch = 0;
  std::uint64_t llm_homophone = 0;  // accepted as the model's homophone guess, not a drop
};
void to_json(Json& j, const StageBLexiconDropStats& s);

struct GroundedLexiconFilterResult {
  std::vector<GroundedLexiconOp> items;
  std::vector<std::string> warnings;
  StageBLexiconDropStats stats;
};

}  // namespace kerno::llm::lexicon_ops::types
