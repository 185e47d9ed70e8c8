#pragma once
// What a run reads of the glossary and the correction memory: the hot-word string for
// the engine, and hints for stable correction rules whose wrong form shows in a result.
// The modules of `glossary/` build both; this is the run's view of them.
#include <expected>
#include <string>
#include <vector>

#include "glossary/aliases.hpp"
#include "glossary/correction/hints.hpp"
#include "glossary/hotwords.hpp"
#include "storage/sqlite.hpp"

namespace kerno::transcription::glossary_reads {

using glossary::hotwords::kHotwordMaxChars;

struct HotwordBuild {
  std::string hotwords;
  bool truncated = false;
};

using glossary::correction::hints::collect_correction_rule_hints;
using glossary::aliases::hotword_tokens_for_entry;

// The string of the greedy join under the 12,000-character cap, and whether it was cut.
HotwordBuild join_hotwords_under_cap(const std::vector<std::string>& tokens);

// The hot-word string of the glossary; fails with the database's text.
std::expected<HotwordBuild, std::string> build_glossary_hotwords(storage::Connection& conn);

}  // namespace kerno::transcription::glossary_reads
