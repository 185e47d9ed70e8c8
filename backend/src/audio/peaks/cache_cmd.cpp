/*
 * Deletes the peak files of one file after checking in the database that it belongs to the given
 * project. The ids become parts of paths only once that row is found.
 */
#include "audio/peaks/cache_cmd.hpp"

#include "audio/peaks/file_set.hpp"
#include "storage/peak_paths.hpp"
#include "storage/queries.hpp"

namespace kerno::audio::peaks::cache_cmd {

void to_json(Json& j, const ClearWaveformPeaksForFileResult& v) { j = Json{{"freed_bytes", v.freed_bytes}}; }

std::expected<ClearWaveformPeaksForFileResult, std::string> clear_waveform_peaks_for_file(
    const DbState& state, const std::string& project_id, const std::string& file_id) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto row = storage::queries::first_row(**conn, "SELECT COUNT(*) FROM files WHERE id = ?1 AND project_id = ?2", file_id,
                              project_id);
  if (!row) return std::unexpected(row.error());
  // An unknown file and one of another project get the same answer.
  if (row->get_int64(0) == 0) return std::unexpected(std::string("文件不存在或不属于当前项目"));
  auto folder = storage::peak_paths::project_peaks_dir(state, project_id);
  // Measured before the cleanup, because files that are gone count as zero bytes.
  std::uint64_t freed = peaks::peaks_disk_bytes_for_file(folder, file_id);
  storage::peak_paths::cleanup_peaks_for_file(state, project_id, file_id);
  return ClearWaveformPeaksForFileResult{freed};
}

}  // namespace kerno::audio::peaks::cache_cmd
