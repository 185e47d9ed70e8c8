#pragma once
// The repairs an online answer's segment list gets before it is saved: over-long DashScope
// segments split along their word timings, segments built from the word timings when the
// answer has at most one, and as a last resort the full text cut into sentences with
// proportional times. Both repairs leave a malformed document as it is; neither fails.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transcription/segment_normalize/types.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::segment_normalize::json_pipeline {

inline constexpr const char* kProportionalWarning = "online_segmentation_proportional";

// The new number of segments when the list was replaced; none otherwise.
std::optional<std::size_t> refine_online_transcribe_segments(Json& document, std::string_view engine);

// The warnings this adds (only the proportional split adds one).
std::vector<std::string> normalize_online_transcribe_json(Json& document, std::optional<double> media_duration_sec,
                                                          const types::WordAxisOptions& options);

}  // namespace kerno::transcription::segment_normalize::json_pipeline
