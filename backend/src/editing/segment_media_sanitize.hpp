#pragma once
// Making a segment list fit its media before it is stored: times in order, a minimum
// length, clamped to the duration and rounded to the millisecond, whole-track spans
// dropped; and, for fresh transcription results, overlaps between neighbours trimmed.
#include <cstddef>
#include <optional>
#include <vector>

#include "storage/types.hpp"

namespace kerno::editing::segment_media_sanitize {

inline constexpr double kMinSegmentSpanSec = 0.05;
inline constexpr double kDominantSpanRatio = 0.85;
inline constexpr double kOverlapToleranceSec = 0.000001;

// Rounded half away from zero to whole milliseconds; a value that is not finite gives 0.
double round_to_ms(double value);

struct SanitizedSegments {
  std::vector<storage::types::SegmentDto> segments;
  std::size_t removed = 0;
};

// Orders, lengthens, clamps and rounds every segment's times against a known duration
// (present, finite, above 0); with `filter_dominant_spans`, drops segments that cover
// most of the track (never all of them) and renumbers the rest. Unknown duration: the
// list comes back as given.
SanitizedSegments sanitize_segments_for_media(std::vector<storage::types::SegmentDto> segments,
                                              std::optional<double> duration_sec, bool filter_dominant_spans);

// Stable sort by start (then end), then one pass pulling each end back to the next
// start while keeping the minimum length. Leaves idx alone: callers renumber.
void trim_adjacent_segment_overlaps(std::vector<storage::types::SegmentDto>& segments);

}  // namespace kerno::editing::segment_media_sanitize
