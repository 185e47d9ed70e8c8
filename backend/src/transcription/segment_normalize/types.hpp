#pragma once
// One recognised word with its times, the common form every online service's word list is
// converted into, and the options of the word-axis segmentation.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/json.hpp"

namespace kerno::transcription::segment_normalize::types {

struct TimedWord {
  std::string text;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

struct WordAxisOptions {
  std::optional<double> max_segment_sec;
  std::optional<std::uint64_t> max_segment_chars;
  std::optional<double> long_speech_max_sec;
  std::optional<std::uint64_t> long_speech_max_chars;
  std::uint64_t max_gap_ms = 850;
  std::uint64_t comma_break_min_ms = 0;
  std::uint64_t comma_break_min_chars = 0;
  bool break_on_sentence_end = false;
  bool break_on_comma = false;
  bool mark_forced_break = false;
  bool join_with_space = true;
  bool proportional_fallback = true;
};

// A segment object of an online answer, keys in alphabetical order, not low confidence.
Json segment_json(double start_sec, double end_sec, std::string text, const char* kind, Json confidence = nullptr);

// The set used to refine DashScope file transcriptions.
WordAxisOptions dashscope_refinement_options();

// The set of the online adapters and of answer normalisation: pauses only, words joined by
// spaces. Refinement of engines other than DashScope uses it too, so it never splits.
WordAxisOptions online_default_options();

// {"end_ms", "start_ms", "text"} per word, in order.
Json timed_words_to_json(const std::vector<TimedWord>& words);

// The document with "timed_words" (a JSON array of words) added at its alphabetical place;
// unchanged when the array is empty.
Json with_timed_words(const Json& document, const Json& words);

// Keeps items whose "text" is a text (trimmed) and whose times are non-negative integers.
std::vector<TimedWord> timed_words_from_json_array(const Json& items);

}  // namespace kerno::transcription::segment_normalize::types
