/*
 * Splits source text into blocks at blank lines and makes one segment from each block that
 * qualifies. Subtitle blocks bring their own times, while plain paragraphs get times computed from
 * their length. Both parsers number segments by how many were kept so far, so skipped blocks leave
 * no gaps in idx. The split pieces are views and stay valid only while the text behind them lives.
 */
#include "storage/text_segments.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "utils/text.hpp"
#include "utils/uuid.hpp"

namespace kerno::storage::text_segments {


namespace {

// 250 characters per minute.
constexpr double kCharsPerSecond = 4.166666666666667;
constexpr std::string_view kBlockSeparator = "\n\n";
constexpr std::string_view kTimingArrow = " --> ";

// Pieces of `s` between non-overlapping occurrences of `sep`, empty pieces included.
std::vector<std::string_view> split_all(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    // The separator must not be empty, or it would match at 0 without end. Splitting "a,,b" at ","
    // gives "a", "" and "b".
    auto at = s.find(sep);
    if (at == std::string_view::npos) break;
    parts.push_back(s.substr(0, at));
    s.remove_prefix(at + sep.size());
  }
  parts.push_back(s);
  return parts;
}

// Lines at line feeds without their trailing CR; a final line feed ends the last line.
std::vector<std::string_view> block_lines(std::string_view block) {
  if (block.ends_with('\n')) block.remove_suffix(1);
  std::vector<std::string_view> lines;
  // For an empty block split_all would return one empty line instead of none.
  if (block.empty()) return lines;
  for (auto line : split_all(block, "\n")) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

// A decimal number: optional sign, digits, optional fraction and exponent.
std::optional<double> parse_number(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // from_chars would also take a second minus sign, "inf" and "nan"; requiring a digit or point
  // here shuts them out.
  if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.')) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // Trailing characters ("12x") and values out of range ("1e999") are refused.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return negative ? -value : value;
}

types::SegmentDto new_segment(std::size_t idx, double start, double end, std::string text) {
  types::SegmentDto s;
  s.uid = utils::uuid::new_v4();
  s.idx = static_cast<std::int32_t>(idx);
  s.start_sec = start;
  s.end_sec = end;
  s.text = std::move(text);
  return s;
}

}  // namespace

std::optional<double> parse_srt_time(std::string_view text) {
  std::string trimmed = utils::text::trim(text);
  auto hms = split_all(trimmed, ":");
  if (hms.size() != 3) return std::nullopt;
  auto sec_ms = split_all(hms[2], ",");
  if (sec_ms.size() != 2) return std::nullopt;
  auto h = parse_number(hms[0]), m = parse_number(hms[1]);
  auto s = parse_number(sec_ms[0]), ms = parse_number(sec_ms[1]);
  if (!h || !m || !s || !ms) return std::nullopt;
  // "01:02:03,500" gives 3600 + 120 + 3 + 0.5 = 3723.5. A comma part of "5" is 5 ms, not half a
  // second.
  double seconds = *h * 3600.0 + *m * 60.0 + *s + *ms / 1000.0;
  // Finite parts can still overflow once multiplied, as 1e308 hours would.
  if (!std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

std::expected<std::vector<types::SegmentDto>, std::string> parse_srt(std::string_view text) {
  std::vector<types::SegmentDto> out;
  for (auto block : split_all(text, kBlockSeparator)) {
    auto lines = block_lines(block);
    // A cue needs a number line, a timing line and at least one text line; shorter blocks are
    // skipped. The number itself is never read.
    if (lines.size() < 3) continue;
    auto times = split_all(lines[1], kTimingArrow);
    // Without exactly one arrow the block is skipped, whereas an arrow beside an unreadable time
    // fails the whole parse below.
    if (times.size() != 2) continue;
    auto start = parse_srt_time(times[0]), end = parse_srt_time(times[1]);
    if (!start || !end) return std::unexpected(std::string(kSrtTimestampError));
    std::string body;
    for (std::size_t i = 2; i < lines.size(); ++i) {
      if (i > 2) body += '\n';
      body += lines[i];
    }
    out.push_back(new_segment(out.size(), *start, *end, std::move(body)));
  }
  return out;
}

std::vector<types::SegmentDto> parse_txt(std::string_view text) {
  std::vector<types::SegmentDto> out;
  double t = 0;
  for (auto block : split_all(text, kBlockSeparator)) {
    std::string paragraph = utils::text::trim(block);
    if (paragraph.empty()) continue;
    std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
    // At this pace 60 characters last 14.4 s; 2 would last 0.48 s and are raised to 1 s. The count
    // must be taken before the paragraph is moved away.
    double d = std::max(static_cast<double>(utils::text::char_count(paragraph)) / kCharsPerSecond, 1.0);
    out.push_back(new_segment(out.size(), t, t + d, std::move(paragraph)));
    t += d;
  }
  return out;
}

}  // namespace kerno::storage::text_segments
