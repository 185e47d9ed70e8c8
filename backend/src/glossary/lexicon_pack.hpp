#pragma once
// The lexicon pack for proofreading: a bounded, ordered list of glossary terms and stable
// correction rules, read afresh for every request.
#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "storage/sqlite.hpp"
#include "utils/json.hpp"

namespace kerno::glossary::lexicon_pack {

inline constexpr std::size_t kPackTermLimit = 200;
inline constexpr std::int64_t kPackRuleLimit = 40;

struct CorrectionRule {
  std::string wrong;
  std::string right;
  std::string source = "memory";
  std::string confidence;  // "high" for an accepted rule, "medium" for one stable by hits
};

struct LexiconPack {
  std::vector<std::string> terms;
  std::vector<CorrectionRule> rules;
};

struct LexiconPackMeta {
  std::uint64_t glossary_count = 0;
  std::uint64_t rules_count = 0;
  bool truncated = false;  // the key is written only when true
};
void to_json(Json& j, const LexiconPackMeta& m);

// At most 200 terms (NOCASE order) and 40 rules (accepted first, then hits, then newest);
// `truncated` when either list holds fewer than its table's total.
std::expected<std::pair<LexiconPack, LexiconPackMeta>, std::string> assemble_lexicon_pack(storage::Connection& conn);

}  // namespace kerno::glossary::lexicon_pack
