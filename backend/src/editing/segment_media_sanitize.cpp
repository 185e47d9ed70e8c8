/*
 * Fits segment times to a medium's duration, drops spans that cover too much of it, and separates
 * overlapping neighbours. Sanitising first clamps each segment and then judges the clamped span by
 * its kind, while overlap trimming is a separate pass that needs no duration. Both round their
 * times to milliseconds.
 */
#include "editing/segment_media_sanitize.hpp"

#include <algorithm>
#include <cmath>

#include "utils/text.hpp"

namespace kerno::editing::segment_media_sanitize {

namespace {

using storage::types::SegmentDto;

enum class SpanRule { Keep, Remove, ByRatio };

// A segment without a kind, or with one not named here, is judged by its length.
SpanRule span_rule_for(const std::optional<std::string>& kind) {
  if (!kind) return SpanRule::ByRatio;
  std::string k = utils::text::trim(*kind);
  if (k == "speech") return SpanRule::Keep;
  if (k == "placeholder") return SpanRule::Remove;
  return SpanRule::ByRatio;
}

bool keeps_span(const SegmentDto& s, double duration) {
  switch (span_rule_for(s.kind)) {
    case SpanRule::Keep:
      return true;
    case SpanRule::Remove:
      return false;
    case SpanRule::ByRatio:
      break;
  }
  double span = std::fmax(s.start_sec, s.end_sec) - std::fmin(s.start_sec, s.end_sec);
  if (!(span > 0)) return true;
  return span / duration < kDominantSpanRatio;
}

// Starts compare first; equal or incomparable starts fall back to the ends.
bool starts_before(const SegmentDto& a, const SegmentDto& b) {
  if (a.start_sec < b.start_sec) return true;
  if (b.start_sec < a.start_sec) return false;
  return a.end_sec < b.end_sec;
}

}  // namespace

double round_to_ms(double value) {
  // Non-finite input becomes 0. A finite value so large that the multiplication overflows is
  // returned unrounded.
  if (!std::isfinite(value)) return 0;
  double rounded = std::round(value * 1000.0) / 1000.0;
  return std::isfinite(rounded) ? rounded : value;
}

SanitizedSegments sanitize_segments_for_media(std::vector<SegmentDto> segments, std::optional<double> duration_sec,
                                              bool filter_dominant_spans) {
  if (!duration_sec || !std::isfinite(*duration_sec) || *duration_sec <= 0) return {std::move(segments), 0};
  const double duration = *duration_sec;

  for (auto& s : segments) {
    // Swapped times are put in order, and fmin and fmax pass over a single NaN: NaN and 4 give 4
    // for both.
    double lo = std::fmin(s.start_sec, s.end_sec);
    double hi = std::fmax(s.start_sec, s.end_sec);
    double start = round_to_ms(std::fmax(lo, 0.0));
    double floor = start + kMinSegmentSpanSec;
    s.start_sec = start;
    // The minimum span wins over the duration: in a 10 s medium, 12 to 15 becomes 12 to 12 +
    // kMinSegmentSpanSec.
    s.end_sec = round_to_ms(std::fmin(std::fmax(hi, floor), std::fmax(duration, floor)));
  }

  if (!filter_dominant_spans || segments.size() < 2) return {std::move(segments), 0};

  std::vector<bool> keep(segments.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    keep[i] = keeps_span(segments[i], duration);
    kept += keep[i] ? 1 : 0;
  }
  // If no segment would survive, all are kept, so the filter cannot empty a list.
  if (kept == 0 || kept == segments.size()) return {std::move(segments), 0};

  std::vector<SegmentDto> out;
  out.reserve(kept);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (!keep[i]) continue;
    out.push_back(std::move(segments[i]));
    // Closes the gaps left by removed segments: keeping places 0 and 2 numbers them 0 and 1.
    out.back().idx = static_cast<std::int32_t>(out.size() - 1);
  }
  std::size_t removed = segments.size() - out.size();
  return {std::move(out), removed};
}

void trim_adjacent_segment_overlaps(std::vector<SegmentDto>& segments) {
  if (segments.size() < 2) return;
  std::stable_sort(segments.begin(), segments.end(), starts_before);
  for (std::size_t i = 1; i < segments.size(); ++i) {
    SegmentDto& prev = segments[i - 1];
    SegmentDto& cur = segments[i];
    if (prev.end_sec <= cur.start_sec + kOverlapToleranceSec) continue;
    // The earlier segment gives way first: 0 to 5 before 3 to 6 becomes 0 to 3. If that leaves it
    // too short, it gets the minimum span and the later start moves instead, which the next round
    // then sees.
    prev.end_sec = round_to_ms(cur.start_sec);
    if (prev.end_sec + kOverlapToleranceSec < prev.start_sec + kMinSegmentSpanSec)
      prev.end_sec = round_to_ms(prev.start_sec + kMinSegmentSpanSec);
    if (prev.end_sec > cur.start_sec + kOverlapToleranceSec) {
      cur.start_sec = round_to_ms(prev.end_sec);
      if (cur.end_sec + kOverlapToleranceSec < cur.start_sec + kMinSegmentSpanSec)
        cur.end_sec = round_to_ms(cur.start_sec + kMinSegmentSpanSec);
    }
  }
}

}  // namespace kerno::editing::segment_media_sanitize
