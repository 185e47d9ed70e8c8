#pragma once
// Each online service's word objects converted into the common timed-word list: seconds
// (OpenAI-compatible, Deepgram), milliseconds (AssemblyAI) or FunASR's begin and end times.
#include <cstdint>
#include <string>
#include <vector>

#include "transcription/segment_normalize/types.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::segment_normalize::vendor_words {

// "text" (or "word" when "text" is absent) trimmed, empty when not a text, then the
// "punctuation" text unchanged.
std::string funasr_word_piece(const Json& word);

// Words with an empty piece are skipped; a missing begin_time takes `fallback_start_ms`.
std::vector<types::TimedWord> funasr_file_words_to_timed(const Json& words, std::uint64_t fallback_start_ms);

// "word" trimmed; "start" and "end" in seconds (end defaults to start, never before it).
std::vector<types::TimedWord> openai_words_to_timed_words(const Json& words);
std::vector<types::TimedWord> deepgram_words_to_timed_words(const Json& words);

// "text" trimmed; "start" and "end" already in milliseconds.
std::vector<types::TimedWord> assemblyai_words_to_timed_words(const Json& words);

}  // namespace kerno::transcription::segment_normalize::vendor_words
