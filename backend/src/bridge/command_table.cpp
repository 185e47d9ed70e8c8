#include "bridge/command_table.hpp"

namespace kerno::bridge {

std::vector<CommandRow> command_table() {
  std::vector<CommandRow> rows;
  for (auto family : {shell_rows, storage_rows, files_rows, asr_rows, editing_rows, peaks_rows, playback_rows, stt_rows,
                      postprocess_rows, glossary_rows, profile_rows, quality_rows,
                      local_runtime_rows, export_rows, bundles_rows, diagnostic_rows}) {
    auto part = family();
    rows.insert(rows.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return rows;
}

}  // namespace kerno::bridge
