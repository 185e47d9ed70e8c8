#include "local_runtime/installer/types.hpp"

namespace kerno::local_runtime::installer::types {

bool is_busy_phase(std::string_view phase) {
  return phase == "downloading" || phase == "installing" || phase == "verifying";
}

}  // namespace kerno::local_runtime::installer::types
