#include "engine/runtime/installer/types.hpp"

namespace kerno::engine::runtime::installer::types {

bool is_busy_phase(std::string_view phase) {
  return phase == "downloading" || phase == "installing" || phase == "verifying";
}

}  // namespace kerno::engine::runtime::installer::types
