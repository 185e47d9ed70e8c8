#pragma once
// Reading stage-B answers leniently: the operation objects of the answer's "ops", with a
// salvage scan for answers whose JSON was cut off or broken after some complete operations.
// An unreadable operation only raises the malformed count.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "llm/lexicon_ops/types.hpp"
#include "utils/json.hpp"

namespace kerno::llm::lexicon_ops::parse {

using types::LexiconProofreadOp;
using types::LexiconProofreadParse;

inline constexpr const char* kUnparseableAnswer = "智能改稿返回格式不完整，已跳过该批次中无法解析的部分。";

// None unless uid and text are non-blank strings and the evidence (when given) has a
// non-blank string type. No evidence means punctuation with "补标点".
std::optional<LexiconProofreadOp> parse_lexicon_op_from_value(const Json& value);

// The readable operations in order, and how many were not.
std::pair<std::vector<LexiconProofreadOp>, std::uint64_t> collect_lexicon_ops_from_array(const Json& values);

// Operations from the text after the first "ops" key, even when the whole is not JSON;
// none when nothing was found. The rationale of a salvage is always absent.
std::optional<std::pair<std::vector<LexiconProofreadOp>, std::uint64_t>> salvage_lexicon_ops_from_broken_json(
    std::string_view text);

std::expected<LexiconProofreadParse, std::string> parse_lexicon_proofread_json_lenient(std::string_view content);

}  // namespace kerno::llm::lexicon_ops::parse
