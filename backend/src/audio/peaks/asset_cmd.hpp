#pragma once
// "scoped_waveform_file_meta": the size on disk of a file under the application data root,
// which the page compares with what the asset protocol delivered.
#include <cstdint>
#include <expected>
#include <string>

#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::audio::peaks::asset_cmd {

struct ScopedWaveformFileMeta {
  std::uint64_t disk_bytes = 0;
};
void to_json(Json& j, const ScopedWaveformFileMeta& m);

std::expected<ScopedWaveformFileMeta, std::string> scoped_waveform_file_meta(const DbState& state,
                                                                            const std::string& path);

}  // namespace kerno::audio::peaks::asset_cmd
