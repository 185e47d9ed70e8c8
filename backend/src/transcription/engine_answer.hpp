#pragma once
// From an engine's answer to segment records and the warning list a run returns.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "storage/types.hpp"
#include "utils/json.hpp"

namespace kerno::transcription {
class TranscribeTimelineRecorder;
}

namespace kerno::transcription::engine_answer {

inline constexpr double kLongAudioSec = 1800.0;
inline constexpr const char* kLongAudioNotice =
    "音频超过 30 分钟：本机转写可能耗时较久。请保持应用开启并避免同时占用大量内存。";
inline constexpr const char* kWindowedPrefix = "transcribe_windowed:windows=";

// The notice for audio longer than 30 minutes; none otherwise.
std::optional<std::string> long_audio_notice(std::optional<double> duration_sec);

// Segment objects to records (fresh uid, idx = position, stage "auto_transcribe"); fails
// with "segment {i} start_sec" / "segment {i} end_sec" on a non-numeric time.
std::expected<std::vector<storage::types::SegmentDto>, std::string> parse_transcribe_segments_from_json(
    const Json& segments);

// Engine warnings, then the segmentation tag, the new items of `extra`, the truncation
// flag and the leading note in front.
std::vector<std::string> merge_transcribe_warnings(std::vector<std::string> engine_warnings,
                                                   const std::vector<std::string>& extra, bool hotwords_truncated,
                                                   const std::optional<std::string>& leading_note,
                                                   const std::optional<std::string>& segmentation_mode);

// N of a "transcribe_windowed:windows=N" warning (decimal u32, optional '+'); none otherwise.
std::optional<std::uint32_t> windowed_count(const std::string& warning);
// Every valid windowed warning sets the record's window count, the last one winning.
void apply_windowed_warning(TranscribeTimelineRecorder& record, const std::vector<std::string>& warnings);

// The fields of an answer (or a status document) that a run reads.
struct AnswerFields {
  std::string engine;
  std::vector<std::string> warnings;
  std::optional<std::string> segmentation_mode;
};
AnswerFields answer_fields(const Json& answer);

}  // namespace kerno::transcription::engine_answer
