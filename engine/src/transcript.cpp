/*
 * Turns timed words into segments and puts those into the transcript document. segments_from_words
 * cuts the word list, segment_json averages each cut, and transcript_document joins the segment
 * texts; the caller carries results between them in TranscriptParts.
 */
#include "transcript.hpp"

#include <cmath>

namespace kerno::engine {

namespace {

double seconds(std::int64_t ms) { return static_cast<double>(ms) / 1000.0; }

double round3(double value) { return std::round(value * 1000.0) / 1000.0; }

// words must not be empty: front(), back() and the mean depend on it. The mean is rounded before
// the threshold test, so 0.4996 becomes 0.5 and is not low.
nlohmann::json segment_json(const std::vector<const Word*>& words) {
  std::string text;
  double confidence = 0.0;
  for (const auto* word : words) {
    if (!text.empty()) text += ' ';
    text += word->text;
    confidence += word->confidence;
  }
  confidence = round3(confidence / static_cast<double>(words.size()));
  return {{"confidence", confidence},
          {"end_sec", seconds(words.back()->end_ms)},
          {"kind", "speech"},
          {"low_confidence", confidence < kLowConfidence},
          {"start_sec", seconds(words.front()->start_ms)},
          {"text", text}};
}

}  // namespace

nlohmann::json segments_from_words(const std::vector<Word>& words) {
  auto segments = nlohmann::json::array();
  std::vector<const Word*> open;
  for (const auto& word : words) {
    if (!open.empty()) {
      const bool pause = word.start_ms - open.back()->end_ms > kSegmentPauseMs;
      // The length test counts the new word, so a segment is closed before it would overrun. From
      // 0 ms, a word ending at 15000 still joins and one ending at 15001 starts the next; a single
      // longer word stays whole.
      const bool long_enough = word.end_ms - open.front()->start_ms > kSegmentMaxMs;
      if (pause || long_enough) {
        segments.push_back(segment_json(open));
        open.clear();
      }
    }
    open.push_back(&word);
  }
  if (!open.empty()) segments.push_back(segment_json(open));
  return segments;
}

nlohmann::json timed_words_json(const std::vector<Word>& words) {
  auto list = nlohmann::json::array();
  for (const auto& word : words) {
    list.push_back({{"end_ms", word.end_ms}, {"start_ms", word.start_ms}, {"text", word.text}});
  }
  return list;
}

nlohmann::json transcript_document(const TranscriptParts& parts) {
  std::string full_text;
  for (const auto& segment : parts.segments) {
    const auto text = segment.value("text", std::string());
    if (text.empty()) continue;
    if (!full_text.empty()) full_text += ' ';
    full_text += text;
  }
  nlohmann::json doc = {{"duration_sec", nullptr},
                        {"engine", parts.engine},
                        {"full_text", full_text},
                        {"schema_version", "1"},
                        {"segmentation_mode", parts.segmentation_mode},
                        {"segments", parts.segments},
                        {"warnings", parts.warnings}};
  if (parts.duration_sec) doc["duration_sec"] = round3(*parts.duration_sec);
  // The key is left out, not set to null, when there are no word times; duration_sec, in contrast,
  // is always present.
  if (!parts.timed_words.is_null()) doc["timed_words"] = parts.timed_words;
  return doc;
}

}  // namespace kerno::engine
