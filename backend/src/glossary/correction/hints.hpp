#pragma once
// What the stable correction rules suggest: hints for a fresh transcript, right forms to
// add to the glossary, and the automatic glossary addition of a frequently confirmed pair.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "glossary/correction/types.hpp"
#include "storage/sqlite.hpp"
#include "storage/types.hpp"

namespace kerno::glossary::correction::hints {

inline constexpr const char* kRuleHintPrefix = "correction_rule_hint:";

// True when a glossary term, or one alias piece (cut at , ; ， ；), equals the trimmed text
// exactly; an empty text counts as contained.
std::expected<bool, std::string> glossary_contains_term(storage::Connection& conn, std::string_view text);

// From 3 hits on: adds the right form as a hot-word term with the note
// "纠错记忆 {n} 次命中后自动加入" unless the glossary has it or the guard refuses it.
// True when a term was inserted; a refusal or a failed insert is the error.
std::expected<bool, std::string> maybe_auto_add_glossary_for_memory_hit(storage::Connection& conn,
                                                                        std::string_view right_form,
                                                                        std::int32_t hit_count, std::int64_t now_ms);

// "correction_rule_hint:{wrong}->{right}" for stable rules (at most 40 read, in rule order)
// whose wrong form shows in a segment that lacks the right form; at most 5.
std::expected<std::vector<std::string>, std::string> collect_correction_rule_hints(
    storage::Connection& conn, const std::vector<storage::types::SegmentDto>& segments);

// Right forms with 3 or more hits that the glossary lacks; at most 8.
std::expected<std::vector<types::GlossaryLearnPromptRow>, std::string> list_glossary_learn_prompts(
    storage::Connection& conn);

// Right forms of all stable pairs, accepted first, that the glossary lacks; at most 20.
std::expected<std::vector<types::GlossaryLearnPromptRow>, std::string> list_glossary_mine_candidates(
    storage::Connection& conn);

}  // namespace kerno::glossary::correction::hints
