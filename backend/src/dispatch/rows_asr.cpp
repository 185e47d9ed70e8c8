#include "dispatch/command_table.hpp"

namespace kerno::dispatch {

std::vector<CommandRow> asr_rows() {
  using enum Mode;
  return {};
}

}  // namespace kerno::dispatch
