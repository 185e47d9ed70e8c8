#pragma once
// Segments read from the text of a source file: SubRip subtitles, or plain text whose
// paragraphs get evenly paced time spans. Pure functions; callers read the file.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/types.hpp"

namespace kerno::storage::text_segments {

inline constexpr const char* kSrtTimestampError = "SRT 时间戳格式错误";

// One segment per cue ("number", "start --> end", text lines); a cue whose timing line
// does not read as two timestamps fails the whole parse.
std::expected<std::vector<types::SegmentDto>, std::string> parse_srt(std::string_view text);

// One segment per paragraph, back to back from 0 s, each at least 1 s long.
std::vector<types::SegmentDto> parse_txt(std::string_view text);

// "hh:mm:ss,mmm" in seconds; the part after the comma counts milliseconds.
std::optional<double> parse_srt_time(std::string_view text);

}  // namespace kerno::storage::text_segments
