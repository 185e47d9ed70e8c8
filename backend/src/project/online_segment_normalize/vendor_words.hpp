#pragma once
// Each online service's word objects converted into the common timed-word list. Only the
// FunASR file-transcription form (DashScope) is read so far.
#include <cstdint>
#include <string>
#include <vector>

#include "app/json.hpp"
#include "project/online_segment_normalize/types.hpp"

namespace kerno::project::online_segment_normalize::vendor_words {

// "text" (or "word" when "text" is absent) trimmed, empty when not a text, then the
// "punctuation" text unchanged.
std::string funasr_word_piece(const Json& word);

// Words with an empty piece are skipped; a missing begin_time takes `fallback_start_ms`.
std::vector<types::TimedWord> funasr_file_words_to_timed(const Json& words, std::uint64_t fallback_start_ms);

}  // namespace kerno::project::online_segment_normalize::vendor_words
