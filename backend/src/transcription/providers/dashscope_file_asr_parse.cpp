/*
 * Walks a result document's transcripts and their sentences, collecting segments and timed words
 * in document order. A first pass builds the segments, a second gathers words for splitting long
 * ones, and the full text is joined last, from the refined segments. Entries that are not objects
 * are skipped, but a result that yields no segment at all is an error.
 */
#include "transcription/providers/dashscope_file_asr_parse.hpp"

#include <algorithm>

#include "transcription/segment_normalize/types.hpp"
#include "transcription/segment_normalize/vendor_words.hpp"
#include "transcription/segment_normalize/word_axis.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::providers::dashscope_file_asr_parse {

namespace axis = transcription::segment_normalize;

namespace {

std::optional<double> number_at(const Json& j, const char* key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Whole milliseconds, 0 when negative.
std::uint64_t clamp_ms(double ms) { return ms > 0 ? static_cast<std::uint64_t>(ms) : 0; }

bool has_words(const Json& sentence) {
  auto it = sentence.find("words");
  return it != sentence.end() && it->is_array();
}

}  // namespace

void push_speech_segment(std::vector<Json>& segments, std::uint64_t start_ms, std::uint64_t end_ms,
                         std::string_view text) {
  axis::word_axis::push_segment_json(segments, start_ms, end_ms, text);
}

std::string assemble_text_from_words(const Json& words) {
  std::string out;
  if (!words.is_array()) return out;
  for (const auto& word : words) {
    std::string piece = axis::vendor_words::funasr_word_piece(word);
    // Only the test uses the trimmed form; the piece is added untrimmed, so spaces inside it still
    // separate words. "Hello " and "world" give "Hello world".
    if (!utils::text::trim(piece).empty()) out += piece;
  }
  return out;
}

std::expected<FunasrParse, std::string> parse_funasr_file_transcription(const Json& result) {
  FunasrParse parse;
  // The duration is optional and converted from milliseconds: 12345 becomes 12.345 s. It is read
  // first because a transcript without sentences needs it below.
  if (result.is_object() && result.contains("properties"))
    if (auto ms = number_at(result["properties"], "original_duration_in_milliseconds")) parse.duration_sec = *ms / 1000.0;
  if (!result.is_object() || !result.contains("transcripts") || !result["transcripts"].is_array())
    return std::unexpected(std::string(kMissingTranscripts));
  const Json& transcripts = result["transcripts"];

  std::vector<Json> segments;
  std::vector<axis::types::TimedWord> segment_words;
  for (const auto& transcript : transcripts) {
    if (!transcript.is_object()) continue;
    auto sentences = transcript.find("sentences");
    if (sentences == transcript.end() || !sentences->is_array()) {
      std::string text = string_field(transcript, "text").value_or("");
      // Without sentences the whole text becomes one segment from 0 to the duration. If the
      // duration is unknown, the segment runs from 0 to 0 but the text is kept.
      if (!utils::text::trim(text).empty())
        push_speech_segment(segments, 0, clamp_ms(parse.duration_sec.value_or(0.0) * 1000.0), text);
      continue;
    }
    for (const auto& sentence : *sentences) {
      if (!sentence.is_object()) continue;
      const double begin = number_at(sentence, "begin_time").value_or(0.0);
      // The end is never allowed before the begin: begin 5000 with end 4000 gives 5000 to 5000.
      const double end = std::max(number_at(sentence, "end_time").value_or(begin), begin);
      const std::string sentence_text = utils::text::trim(string_field(sentence, "text").value_or(""));
      const std::uint64_t start_ms = clamp_ms(begin);
      const std::uint64_t end_ms = clamp_ms(end);
      if (has_words(sentence) && !sentence["words"].empty()) {
        const std::string words_text = assemble_text_from_words(sentence["words"]);
        // The sentence's own text is the fallback when its words join to blank. If that is blank
        // too, the sentence is dropped before its words are stored, so `segment_words` holds
        // nothing for a segment that does not exist.
        const std::string text = utils::text::trim(words_text).empty() ? sentence_text : words_text;
        if (utils::text::trim(text).empty()) continue;
        auto timed = axis::vendor_words::funasr_file_words_to_timed(sentence["words"], start_ms);
        segment_words.insert(segment_words.end(), timed.begin(), timed.end());
        push_speech_segment(segments, start_ms, end_ms, text);
      } else if (!sentence_text.empty()) {
        push_speech_segment(segments, start_ms, end_ms, sentence_text);
      }
    }
  }
  if (segments.empty()) return std::unexpected(std::string(kNoSentences));

  // Collected separately from `segment_words` because this pass does not apply the blank-text
  // test. These words only guide the splitting; the returned timed words come from
  // `segment_words`.
  std::vector<axis::types::TimedWord> all_words;
  for (const auto& transcript : transcripts) {
    if (!transcript.is_object() || !transcript.contains("sentences") || !transcript["sentences"].is_array()) continue;
    for (const auto& sentence : transcript["sentences"]) {
      if (!sentence.is_object() || !has_words(sentence)) continue;
      auto timed = axis::vendor_words::funasr_file_words_to_timed(
          sentence["words"], clamp_ms(number_at(sentence, "begin_time").value_or(0.0)));
      all_words.insert(all_words.end(), timed.begin(), timed.end());
    }
  }
  parse.segments = axis::word_axis::refine_long_speech_segments(std::move(segments), all_words,
                                                                axis::types::dashscope_refinement_options());
  // Joined without a separator, so any spacing between segments has to be in their text already.
  for (const auto& segment : parse.segments) parse.full_text += string_field(segment, "text").value_or("");
  parse.timed_words = axis::types::timed_words_to_json(segment_words);
  return parse;
}

}  // namespace kerno::transcription::providers::dashscope_file_asr_parse
