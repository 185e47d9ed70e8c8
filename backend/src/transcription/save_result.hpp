#pragma once
// The end of every run: the engine's segments become the file's saved segments. They are
// first written to "logs/transcribe_recovery_{file id}.json", which is deleted after a
// good save and kept (and named in the message) when the save fails. A recovery file that
// cannot be written is logged and the save still runs.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::transcription {
class TranscribeTimelineRecorder;
}

namespace kerno::transcription::save_result {

// A canonical UUID names the file as it is; any other id only through a safe form of it
// (letters, digits, dashes and a hash), so every id has a recovery file in "logs".
std::filesystem::path recovery_file_path(const std::filesystem::path& app_data_root, const std::string& file_id);

// Adds "segments_dominant_span_filtered:{n}" and the correction-rule hints to `warnings`.
std::expected<void, std::string> save_transcribe_result(const DbState& state, const std::string& file_id,
                                                        const Json& segments,
                                                        std::vector<std::string>& warnings,
                                                        TranscribeTimelineRecorder* record);

}  // namespace kerno::transcription::save_result
