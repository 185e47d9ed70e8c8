/*
 * Collects the command rows of eighteen families into one table on first use and derives the name
 * and permission pairs for access checks from it. The table is never changed afterwards, so
 * references to it stay valid.
 */
#include "bridge/command_table.hpp"

namespace kerno::bridge {

namespace {

std::vector<CommandRow> join_rows() {
  std::vector<CommandRow> table;
  for (auto family : {rows::app_info_rows, rows::storage_rows, rows::files_rows, rows::library_rows, rows::platform_rows,
                      rows::engine_rows, rows::editing_rows, rows::peaks_rows, rows::playback_rows,
                      rows::transcription_rows, rows::llm_rows, rows::glossary_rows, rows::profile_rows,
                      rows::quality_rows, rows::local_runtime_rows, rows::export_rows, rows::bundles_rows,
                      rows::diagnostic_rows}) {
    // Named so that both move iterators come from the same vector; calling family() twice would
    // pair iterators of two.
    auto part = family();
    table.insert(table.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return table;
}

}  // namespace

const std::vector<CommandRow>& command_table() {
  // Initialisation of a local static is thread-safe, so concurrent first calls still build one
  // table.
  static const std::vector<CommandRow> table = join_rows();
  return table;
}

std::vector<base::access::AppCommand> app_commands(const std::vector<CommandRow>& table) {
  std::vector<base::access::AppCommand> commands;
  commands.reserve(table.size());
  for (const auto& row : table) commands.push_back({row.name, row.permission_set});
  return commands;
}

}  // namespace kerno::bridge
