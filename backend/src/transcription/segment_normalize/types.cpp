/*
 * Builds and reads the JSON forms of segments and timed words, and supplies the two option sets
 * for the word-axis segmentation. Words travel as whole milliseconds: timed_words_to_json writes
 * the same three fields that timed_words_from_json_array reads back, while segments carry seconds.
 */
#include "transcription/segment_normalize/types.hpp"

#include "utils/text.hpp"

namespace kerno::transcription::segment_normalize::types {

Json segment_json(double start_sec, double end_sec, std::string text, const char* kind, Json confidence) {
  // The keys are listed alphabetically by hand, so a new key belongs at its sorted place.
  return Json{{"confidence", std::move(confidence)}, {"end_sec", end_sec},     {"kind", kind},
              {"low_confidence", false},              {"start_sec", start_sec}, {"text", std::move(text)}};
}

// Unlike the defaults, this set has length limits, breaks at sentence ends and commas, and joins
// words without spaces. The gap of 850 ms equals the default.
WordAxisOptions dashscope_refinement_options() {
  return WordAxisOptions{.max_segment_sec = 10.0,
                         .max_segment_chars = 55,
                         .long_speech_max_sec = 10.0,
                         .long_speech_max_chars = 80,
                         .max_gap_ms = 850,
                         .comma_break_min_ms = 4000,
                         .comma_break_min_chars = 40,
                         .break_on_sentence_end = true,
                         .break_on_comma = true,
                         .mark_forced_break = true,
                         .join_with_space = false,
                         .proportional_fallback = true};
}

WordAxisOptions online_default_options() { return WordAxisOptions{}; }

Json timed_words_to_json(const std::vector<TimedWord>& words) {
  Json out = Json::array();
  for (const auto& w : words) out.push_back(Json{{"end_ms", w.end_ms}, {"start_ms", w.start_ms}, {"text", w.text}});
  return out;
}

Json with_timed_words(const Json& document, const Json& words) {
  // With no words the document comes back with its own key order; otherwise all its keys are
  // sorted and an existing "timed_words" is replaced.
  if (words.empty()) return document;
  SortedJson sorted(document);  // keeps the keys in byte order
  sorted["timed_words"] = SortedJson(words);
  return Json(sorted);
}

std::vector<TimedWord> timed_words_from_json_array(const Json& items) {
  std::vector<TimedWord> out;
  if (!items.is_array()) return out;
  auto time_of = [](const Json& item, const char* key) -> std::optional<std::uint64_t> {
    auto it = item.find(key);
    if (it == item.end()) return std::nullopt;
    // 1200 is accepted; -5, 1200.0 and "1200" are not. The signed branch is needed because a
    // non-negative number stored from a signed integer isn't marked as unsigned.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
  };
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    auto text = string_field(item, "text");
    auto start = time_of(item, "start_ms");
    auto end = time_of(item, "end_ms");
    // A missing field drops the whole item instead of being filled in. An empty text is kept,
    // though, and an end before the start is not corrected.
    if (!text || !start || !end) continue;
    out.push_back(TimedWord{utils::text::trim(*text), *start, *end});
  }
  return out;
}

}  // namespace kerno::transcription::segment_normalize::types
