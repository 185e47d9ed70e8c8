/*
 * Gives an online answer usable segments by rewriting "segments" inside the document.
 * refine_online_transcribe_segments re-splits an existing list along the word timings.
 * normalize_online_transcribe_json serves answers with at most one segment: it first builds
 * segments from the words, and only if that gives fewer than two does it share a time range among
 * the sentences of the full text. Each early return leaves the document as it was, because
 * "segments" is assigned only once the new list is complete.
 */
#include "transcription/segment_normalize/json_pipeline.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "transcription/segment_normalize/word_axis.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::segment_normalize::json_pipeline {

namespace {

constexpr std::array<std::string_view, 7> kSentenceMarks = {"!", ".", "?", "！", "；", "？", "。"};

bool non_empty_array(const Json& document, const char* key) {
  auto it = document.find(key);
  return it != document.end() && it->is_array() && !it->empty();
}

// Pieces ending after each sentence mark (the mark kept), trimmed, empty ones dropped.
std::vector<std::string> sentence_pieces(std::string_view text) {
  // "你好。Ok! x" gives "你好。", "Ok!" and "x". In "Ok!!" the second mark becomes a piece of its own.
  std::vector<std::string> pieces;
  std::size_t begin = 0, i = 0;
  auto close = [&](std::size_t end) {
    std::string piece = utils::text::trim(text.substr(begin, end - begin));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    begin = end;
  };
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    const auto mark = std::ranges::find_if(kSentenceMarks, [&](std::string_view m) { return rest.starts_with(m); });
    if (mark != kSentenceMarks.end()) {
      i += mark->size();
      close(i);
    } else {
      // Stepping by single bytes is enough: in valid UTF-8 a mark can't match in the middle of
      // another character.
      ++i;
    }
  }
  // Text after the last mark still forms a piece; if the text ended on a mark, this one is empty
  // and is dropped.
  close(text.size());
  return pieces;
}

struct Range {
  double start = 0;
  double end = 0;
};

// The time range the proportional split fills (step 7 of the rule).
Range proportional_range(const Json& document, double duration) {
  auto segments = document.find("segments");
  if (segments != document.end() && segments->is_array() && !segments->empty() && (*segments)[0].is_object()) {
    const Json& first = (*segments)[0];
    const double start = number_field(first, "start_sec").value_or(0.0);
    // A missing end counts as the start, so the span is 0 and the range falls back to the whole
    // duration.
    const double end = number_field(first, "end_sec").value_or(start);
    const double span = end - start;
    if (std::isfinite(span) && span > 0) {
      if (duration <= 0) return {start, end};
      // One second of tolerance: with a duration of 60, a segment from 0 to 60.8 keeps its own
      // range, while one from 0 to 75 is replaced by 0 to 60.
      if (end > duration + 1.0 || span > duration + 1.0) return {0.0, duration};
      return {start, end};
    }
  }
  // An unknown or negative duration gives the empty range 0 to 0, on which the caller gives up.
  return {0.0, std::max(duration, 0.0)};
}

}  // namespace

std::optional<std::size_t> refine_online_transcribe_segments(Json& document, std::string_view engine) {
  if (!document.is_object()) return std::nullopt;
  // This counts raw items; malformed ones are dropped later, so `words` can end up shorter than
  // two.
  auto words_it = document.find("timed_words");
  if (words_it == document.end() || !words_it->is_array() || words_it->size() < 2) return std::nullopt;
  if (!non_empty_array(document, "segments")) return std::nullopt;
  const auto options =
      engine.starts_with("dashscope:") ? types::dashscope_refinement_options() : types::online_default_options();
  const auto words = types::timed_words_from_json_array(*words_it);
  const Json& segments = document["segments"];
  auto refined = word_axis::refine_long_speech_segments(std::vector<Json>(segments.begin(), segments.end()), words,
                                                        options);
  // An equal count is taken as "nothing was split", and the refined list is then discarded.
  if (refined.size() == segments.size()) return std::nullopt;
  document["segments"] = Json(std::move(refined));
  return document["segments"].size();
}

std::vector<std::string> normalize_online_transcribe_json(Json& document, std::optional<double> media_duration_sec,
                                                          const types::WordAxisOptions& options) {
  if (!document.is_object()) return {};
  // Two or more segments are left untouched, which also makes a second call on a repaired document
  // do nothing.
  if (auto it = document.find("segments"); it != document.end() && it->is_array() && it->size() > 1) return {};
  const std::string full_text = utils::text::trim(string_field(document, "full_text").value_or(""));
  if (full_text.empty()) return {};

  if (auto it = document.find("timed_words"); it != document.end() && it->is_array()) {
    const auto words = types::timed_words_from_json_array(*it);
    if (words.size() >= 2) {
      auto built = word_axis::timed_words_to_segments(words, options);
      // A single built segment is no gain over what the answer had, so the code falls through to
      // the proportional split. Segments built here have real word times and therefore add no
      // warning.
      if (built.size() >= 2) {
        document["segments"] = Json(std::move(built));
        return {};
      }
    }
  }
  if (!options.proportional_fallback) return {};
  // Only the first segment is looked at, as the list holds at most one here. A "speech" segment is
  // kept as it is; one of another kind may be replaced by the split.
  if (non_empty_array(document, "segments") && document["segments"][0].is_object() &&
      string_field(document["segments"][0], "kind") == "speech")
    return {};

  // A duration given by the caller wins over the one in the answer, even when it is 0.
  const double duration = media_duration_sec ? *media_duration_sec
                                             : number_field(document, "duration_sec").value_or(0.0);
  const Range range = proportional_range(document, duration);
  // Written as a negation so that a NaN bound stops here too.
  if (!(range.end > range.start)) return {};
  const auto pieces = sentence_pieces(full_text);
  if (pieces.size() < 2) return {};

  std::size_t total_chars = 0;
  for (const auto& p : pieces) total_chars += utils::text::char_count(p);
  // Guards the division by the total below.
  if (total_chars == 0) return {};
  const double span = range.end - range.start;
  double offset = 0;
  Json segments = Json::array();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Each piece gets time by its share of the characters: over 0 to 10 s, pieces of 2 and 3
    // characters get 0 to 4 and 4 to 10. The last one takes whatever is left, so rounding leaves
    // no gap at the end.
    const double length = i + 1 == pieces.size()
                              ? std::max(span - offset, 0.0)
                              : span * static_cast<double>(utils::text::char_count(pieces[i])) /
                                    static_cast<double>(total_chars);
    const double start = range.start + offset;
    // Keeps each end within the range and never before its own start, even when the summed offsets
    // drift by rounding.
    const double end = std::max(start, std::min(start + length, range.end));
    segments.push_back(types::segment_json(start, end, pieces[i], "placeholder"));
    offset += length;
  }
  document["segments"] = std::move(segments);
  return {kProportionalWarning};
}

}  // namespace kerno::transcription::segment_normalize::json_pipeline
