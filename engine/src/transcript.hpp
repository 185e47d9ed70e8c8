#pragma once
// Recognised words grouped into segments, and the transcript document built from them.

#include "recognizer.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kerno::engine {

inline constexpr std::int64_t kSegmentPauseMs = 600;
inline constexpr std::int64_t kSegmentMaxMs = 15000;
inline constexpr double kLowConfidence = 0.5;

// Segment objects of one window: a pause longer than kSegmentPauseMs or a segment
// reaching kSegmentMaxMs starts a new one.
nlohmann::json segments_from_words(const std::vector<Word>& words);

nlohmann::json timed_words_json(const std::vector<Word>& words);

struct TranscriptParts {
  nlohmann::json segments = nlohmann::json::array();
  nlohmann::json timed_words;  // null when the engine has no word times
  std::string engine;
  std::optional<double> duration_sec;
  std::vector<std::string> warnings;
  std::string segmentation_mode;
};

nlohmann::json transcript_document(const TranscriptParts& parts);

}  // namespace kerno::engine
