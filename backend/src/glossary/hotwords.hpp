#pragma once
// The hot-word string that transcription runs hand to the engines, built from the glossary
// terms enabled as hot words, with the counters the glossary workspace shows.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "storage/sqlite.hpp"
#include "utils/json.hpp"

namespace kerno::glossary::hotwords {

inline constexpr std::size_t kHotwordMaxChars = 12000;
inline constexpr std::size_t kPreviewChars = 240;

struct GlossaryHotwordsPreview {
  std::uint64_t enabled_entry_count = 0;
  std::uint64_t term_count = 0;
  std::uint64_t included_term_count = 0;
  std::uint64_t dropped_term_count = 0;
  std::uint64_t joined_char_count = 0;
  std::uint64_t submitted_char_count = 0;
  std::uint64_t max_chars = kHotwordMaxChars;
  bool truncated = false;
  std::string preview;
};
void to_json(Json& j, const GlossaryHotwordsPreview& p);

struct GlossaryHotwordsBuild {
  std::string hotwords;
  GlossaryHotwordsPreview preview;
};

// Greedy join under the 12,000-character cap (characters are code points). A first token
// that is too long is cut to 12,000 characters, and further at its last blank when more
// than 6,000 characters stay; a later token is appended only when it fits whole.
// `enabled_entry_count` is left at 0.
GlossaryHotwordsBuild join_hotwords_under_cap(const std::vector<std::string>& tokens);

// Rows with hotword_enabled = 1; fails with the database's text.
std::expected<std::uint64_t, std::string> enabled_entry_count(storage::Connection& conn);

// Terms and aliases of the enabled rows, most recently changed first; known wrong forms of
// the correction memory and repeats (by lower-case form) left out. Fails with the first
// database error's text.
std::expected<GlossaryHotwordsBuild, std::string> build_glossary_hotwords(storage::Connection& conn);

}  // namespace kerno::glossary::hotwords
