#pragma once
// What every run does first: the file record with the glossary's hot words, the audio
// file on disk, and its probed duration (stored on the file record).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "storage/db_state.hpp"
#include "storage/types.hpp"
#include "transcription/glossary_reads.hpp"

namespace kerno::transcription {
class TranscribeTimelineRecorder;
}

namespace kerno::transcription::preflight {

inline constexpr const char* kNoAudio = "该文件没有关联音频，无法转写";
inline constexpr const char* kAudioMissing = "项目音频文件缺失";

struct FileAndHotwords {
  storage::types::FileDetail file;
  glossary_reads::HotwordBuild hotwords;
};

// The file record with its segments, on a pooled connection returned at once.
std::expected<storage::types::FileDetail, std::string> read_file_record(const DbState& state,
                                                                        const std::string& file_id);

// One pooled connection, returned before this comes back. Errors are the failing step's text.
std::expected<FileAndHotwords, std::string> load_file_and_hotwords(const DbState& state, const std::string& file_id);

// The resolved audio file. No audio path: "该文件没有关联音频，无法转写" (not recorded here).
// A path that names nothing on disk: "项目音频文件缺失", recorded as preflight/audio_missing;
// any other resolver refusal: its text, recorded as preflight/audio_scope_rejected.
std::expected<std::filesystem::path, std::string> locate_audio(const DbState& state,
                                                               const storage::types::FileDetail& file,
                                                               TranscribeTimelineRecorder* record);

// The medium's duration (probed unless the medium is unchanged since it was taken), stored
// on the file record when one comes back (failures ignored).
std::optional<double> probe_and_store_duration(const DbState& state, const std::string& file_id,
                                               const std::filesystem::path& audio);

}  // namespace kerno::transcription::preflight
