/*
 * Returns an empty row list, so it contributes no commands.
 */
#include "dispatch/command_table.hpp"

namespace kerno::dispatch {

std::vector<CommandRow> files_rows() {
  using enum Mode;
  return {};
}

}  // namespace kerno::dispatch
