/*
 * Groups timed words into segment objects and splits over-long stored segments along the same
 * words. timed_words_to_segments walks the words once with a single open segment and decides,
 * before adding each word, whether the text so far must be closed first.
 * refine_long_speech_segments picks the words that overlap an over-long segment, runs them through
 * that same grouping and swaps the result in only when it gives at least two parts. Times are
 * whole milliseconds while grouping and become seconds only when a segment object is written.
 */
#include "transcription/segment_normalize/word_axis.hpp"

#include <algorithm>
#include <array>

#include "utils/text.hpp"

namespace kerno::transcription::segment_normalize::word_axis {

namespace {

constexpr std::array<std::string_view, 7> kSentenceFinal = {"!", ".", "?", "！", "；", "？", "。"};
constexpr std::array<std::string_view, 2> kCommas = {"，", "、"};

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so a three-byte mark such
// as "。" comes back whole and can be compared with the mark lists. Empty input gives an empty
// view, which matches no mark.
std::string_view last_char(std::string_view s) {
  if (s.empty()) return s;
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return s.substr(i);
}

template <std::size_t N>
bool ends_in(std::string_view trimmed, const std::array<std::string_view, N>& marks) {
  const auto last = last_char(trimmed);
  return std::ranges::find(marks, last) != marks.end();
}

double number_or(const Json& segment, const char* key, double fallback) {
  auto it = segment.find(key);
  return it != segment.end() && it->is_number() ? it->get<double>() : fallback;
}

// Cuts off the fraction, so 1.2345 s becomes 1234 ms; zero, negative and NaN input gives 0, which
// keeps the cast to an unsigned type valid.
std::uint64_t whole_ms(double seconds) {
  const double ms = seconds * 1000.0;
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

void push_segment_json(std::vector<Json>& out, std::uint64_t start_ms, std::uint64_t end_ms, std::string_view text) {
  std::string trimmed = utils::text::trim(text);
  if (trimmed.empty()) return;
  out.push_back(types::segment_json(static_cast<double>(start_ms) / 1000.0,
                                    static_cast<double>(std::max(end_ms, start_ms)) / 1000.0, std::move(trimmed),
                                    "speech"));
}

std::vector<Json> timed_words_to_segments(const std::vector<TimedWord>& words, const WordAxisOptions& options) {
  std::vector<Json> out;
  std::string buffer;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool open = false;
  auto open_with = [&](const TimedWord& w, std::string text) {
    buffer = std::move(text);
    start = w.start_ms;
    end = std::max(w.start_ms, w.end_ms);
    open = true;
  };
  for (const auto& word : words) {
    std::string text = utils::text::trim(word.text);
    if (text.empty()) continue;
    if (!open) {
      open_with(word, std::move(text));
      continue;
    }
    const std::string current = utils::text::trim(buffer);
    // Overlapping or touching words count as a gap of 0; a plain unsigned subtraction would wrap
    // to a huge pause and force a break.
    const std::uint64_t gap = word.start_ms > end ? word.start_ms - end : 0;
    // Span and character count cover the open segment without the new word, so a segment may pass
    // a limit by its last word. With a limit of 10 s, a span of 9.8 s still takes the next word
    // and may reach 10.4 s; the word after that starts a new segment.
    const std::uint64_t span = end - start;
    const std::size_t chars = utils::text::char_count(current);
    bool brk = gap > options.max_gap_ms;
    if (!brk && options.break_on_sentence_end && ends_in(current, kSentenceFinal)) brk = true;
    if (!brk && options.break_on_comma && ends_in(current, kCommas))
      brk = span >= options.comma_break_min_ms || chars >= options.comma_break_min_chars;
    bool forced = false;
    if (!brk && !current.empty()) {
      forced = (options.max_segment_sec && static_cast<double>(span) / 1000.0 > *options.max_segment_sec) ||
               (options.max_segment_chars && chars > *options.max_segment_chars);
    }
    if (forced) {
      std::string closed = current;
      // Only a cut made by a length limit gets the added comma, and only when the text has no
      // closing mark yet. Pauses and punctuation are tested first, so those breaks keep their text
      // as it is.
      if (options.mark_forced_break && !ends_in(closed, kSentenceFinal) && !ends_in(closed, kCommas)) closed += "，";
      push_segment_json(out, start, end, closed);
      open_with(word, std::move(text));
    } else if (brk) {
      push_segment_json(out, start, end, buffer);
      open_with(word, std::move(text));
    } else {
      if (options.join_with_space && !buffer.empty()) buffer += ' ';
      buffer += text;
      end = std::max(end, word.end_ms);
    }
  }
  if (open) push_segment_json(out, start, end, buffer);
  return out;
}

std::vector<TimedWord> words_overlapping_range(const std::vector<TimedWord>& words, std::uint64_t lo_ms,
                                               std::uint64_t hi_ms) {
  std::vector<TimedWord> inside;
  for (const auto& w : words)
    if (w.end_ms > lo_ms && w.start_ms < hi_ms) inside.push_back(w);
  return inside;
}

std::vector<Json> refine_long_speech_segments(std::vector<Json> segments, const std::vector<TimedWord>& words,
                                              const WordAxisOptions& options) {
  if (words.size() < 2 || segments.empty()) return segments;
  std::vector<Json> out;
  out.reserve(segments.size());
  for (auto& segment : segments) {
    const double start = number_or(segment, "start_sec", 0.0);
    const double end = number_or(segment, "end_sec", start);
    const std::string text = string_field(segment, "text").value_or("");
    const auto inside = words_overlapping_range(words, whole_ms(std::max(start, 0.0)), whole_ms(std::max(end, start)));
    const bool too_long = options.long_speech_max_sec && std::max(end - start, 0.0) > *options.long_speech_max_sec;
    const bool too_wordy =
        options.long_speech_max_chars && utils::text::char_count(text) > *options.long_speech_max_chars;
    if (inside.size() >= 2 && (too_long || too_wordy)) {
      auto parts = timed_words_to_segments(inside, options);
      // With fewer than two parts nothing was split, so the original object is kept with all its
      // fields.
      if (parts.size() >= 2) {
        std::ranges::move(parts, std::back_inserter(out));
        continue;
      }
    }
    out.push_back(std::move(segment));
  }
  return out;
}

}  // namespace kerno::transcription::segment_normalize::word_axis
