#pragma once
// Timed words grouped into segment objects along the time axis (pauses, punctuation,
// length limits), and over-long stored segments split again along the words inside them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transcription/segment_normalize/types.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::segment_normalize::word_axis {

using types::TimedWord;
using types::WordAxisOptions;

// Appends {confidence null, end_sec, kind "speech", low_confidence false, start_sec, text}
// unless the trimmed text is empty; the end is never before the start.
void push_segment_json(std::vector<Json>& out, std::uint64_t start_ms, std::uint64_t end_ms, std::string_view text);

std::vector<Json> timed_words_to_segments(const std::vector<TimedWord>& words, const WordAxisOptions& options);

// The words whose end lies after `lo_ms` and whose start lies before `hi_ms`.
std::vector<TimedWord> words_overlapping_range(const std::vector<TimedWord>& words, std::uint64_t lo_ms,
                                               std::uint64_t hi_ms);

std::vector<Json> refine_long_speech_segments(std::vector<Json> segments, const std::vector<TimedWord>& words,
                                              const WordAxisOptions& options);

}  // namespace kerno::transcription::segment_normalize::word_axis
