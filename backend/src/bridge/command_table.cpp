#include "bridge/command_table.hpp"

namespace kerno::bridge {

std::vector<CommandRow> command_table() {
  std::vector<CommandRow> table;
  for (auto family : {rows::shell_rows, rows::storage_rows, rows::files_rows, rows::asr_rows, rows::editing_rows,
                      rows::peaks_rows, rows::playback_rows, rows::stt_rows, rows::postprocess_rows,
                      rows::glossary_rows, rows::profile_rows, rows::quality_rows, rows::local_runtime_rows,
                      rows::export_rows, rows::bundles_rows, rows::diagnostic_rows}) {
    auto part = family();
    table.insert(table.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return table;
}

}  // namespace kerno::bridge
