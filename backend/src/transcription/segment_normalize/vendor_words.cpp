/*
 * Converts the word lists of several speech services into TimedWord, with times in whole
 * milliseconds. Three services share timed_words and differ only in the text key and the time
 * scale; FunASR words have their own path because punctuation comes in a separate field. On both
 * paths a list that isn't an array gives no words, entries without text are skipped, and no word
 * ends before it starts.
 */
#include "transcription/segment_normalize/vendor_words.hpp"

#include <algorithm>

#include "utils/text.hpp"

namespace kerno::transcription::segment_normalize::vendor_words {

namespace {

// The field times `scale` in whole milliseconds, clamped at 0; none when it is not a number.
std::optional<std::uint64_t> ms_field(const Json& word, const char* key, double scale = 1.0) {
  auto it = word.find(key);
  if (it == word.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>() * scale;
  // Fractions of a millisecond are cut off, and a negative value or NaN becomes 0.
  return v > 0 ? static_cast<std::uint64_t>(v) : 0;
}

// Words whose `text_key` text, trimmed, is not empty; times are `scale` × the fields.
std::vector<types::TimedWord> timed_words(const Json& words, const char* text_key, double scale) {
  std::vector<types::TimedWord> out;
  if (!words.is_array()) return out;
  for (const auto& word : words) {
    if (!word.is_object()) continue;
    std::string text = utils::text::trim(string_field(word, text_key).value_or(""));
    if (text.empty()) continue;
    const std::uint64_t start = ms_field(word, "start", scale).value_or(0);
    // A missing end takes the start, and an earlier end is raised to it: with scale 1000, start
    // 1.5 and end 1.2 give 1500 and 1500.
    const std::uint64_t end = std::max(ms_field(word, "end", scale).value_or(start), start);
    out.push_back(types::TimedWord{std::move(text), start, end});
  }
  return out;
}

}  // namespace

std::string funasr_word_piece(const Json& word) {
  if (!word.is_object()) return {};
  auto it = word.find("text");
  // "word" is read only when "text" is absent; a "text" that isn't a string gives an empty piece
  // without trying "word".
  if (it == word.end()) it = word.find("word");
  std::string piece = it != word.end() && it->is_string() ? utils::text::trim(it->get<std::string>()) : std::string();
  // Punctuation is appended untrimmed, so "你好" with "，" gives "你好，", and an entry with punctuation
  // alone still gives a piece.
  if (auto punctuation = string_field(word, "punctuation")) piece += *punctuation;
  return piece;
}

std::vector<types::TimedWord> funasr_file_words_to_timed(const Json& words, std::uint64_t fallback_start_ms) {
  std::vector<types::TimedWord> out;
  if (!words.is_array()) return out;
  for (const auto& word : words) {
    std::string piece = funasr_word_piece(word);
    // The trim only tests for blank pieces; the stored piece keeps its spaces. Entries that aren't
    // objects gave an empty piece and stop here, before their time fields are read.
    if (utils::text::trim(piece).empty()) continue;
    // Every word without a begin time gets the same fallback start.
    const std::uint64_t start = ms_field(word, "begin_time").value_or(fallback_start_ms);
    const std::uint64_t end = std::max(ms_field(word, "end_time").value_or(start), start);
    out.push_back(types::TimedWord{std::move(piece), start, end});
  }
  return out;
}

std::vector<types::TimedWord> openai_words_to_timed_words(const Json& words) {
  // Times come in seconds, hence the factor: 0.5 becomes 500.
  return timed_words(words, "word", 1000.0);
}

std::vector<types::TimedWord> deepgram_words_to_timed_words(const Json& words) {
  return timed_words(words, "word", 1000.0);
}

std::vector<types::TimedWord> assemblyai_words_to_timed_words(const Json& words) {
  // These times are already milliseconds, so they are only cut to whole numbers.
  return timed_words(words, "text", 1.0);
}

}  // namespace kerno::transcription::segment_normalize::vendor_words
