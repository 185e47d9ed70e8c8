#pragma once
// What a run reads of the glossary and the correction memory: the hot-word string for
// the engine, and hints for stable correction rules whose wrong form shows in a result.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "project/types.hpp"

namespace kerno::transcribe::glossary_reads {

inline constexpr std::size_t kHotwordMaxChars = 12000;
inline constexpr int kStableHitCount = 3;

struct HotwordBuild {
  std::string hotwords;
  bool truncated = false;
};

// The term, then its distinct aliases (cut at LF , ; 、 ； ，), case-insensitively unique.
std::vector<std::string> hotword_tokens_for_entry(std::string_view term, std::string_view aliases);

// Greedy join under the 12000-character cap: a first token too long is cut (at its last
// blank when that keeps more than 6000 characters), later tokens are skipped when they
// do not fit.
HotwordBuild join_hotwords_under_cap(const std::vector<std::string>& tokens);

// Terms and aliases enabled as hot words, newest first; wrong forms of the correction
// memory and repeats left out. Fails with the database's text.
std::expected<HotwordBuild, std::string> build_glossary_hotwords(db::Connection& conn);

// "correction_rule_hint:{wrong}->{right}" for stable rules (at most 40 read) whose wrong
// form occurs in a segment without the right form; at most 5.
std::expected<std::vector<std::string>, std::string> collect_correction_rule_hints(
    db::Connection& conn, const std::vector<project::types::SegmentDto>& segments);

}  // namespace kerno::transcribe::glossary_reads
