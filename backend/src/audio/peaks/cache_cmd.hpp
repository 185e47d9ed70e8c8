#pragma once
// "clear_waveform_peaks_for_file": deleting the peak set of one file of a project on the
// page's request, answering how many bytes it took.
#include <cstdint>
#include <expected>
#include <string>

#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::audio::peaks::cache_cmd {

struct ClearWaveformPeaksForFileResult {
  std::uint64_t freed_bytes = 0;
};
void to_json(Json& j, const ClearWaveformPeaksForFileResult& v);

std::expected<ClearWaveformPeaksForFileResult, std::string> clear_waveform_peaks_for_file(
    const DbState& state, const std::string& project_id, const std::string& file_id);

}  // namespace kerno::audio::peaks::cache_cmd
