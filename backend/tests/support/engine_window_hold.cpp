/*
 * Steers a scripted engine through one marker file: the environment carries its path, its content
 * tells which window is held, and removing it lets the engine go on.
 */
#include "support/engine_window_hold.hpp"

namespace kerno::testing {

std::pair<std::string, std::optional<std::string>> EngineWindowHold::env() const {
  return {"KERNO_ASR_SCRIPT_WINDOW_HOLD", marker().string()};
}

bool EngineWindowHold::wait_held(int index, std::chrono::milliseconds timeout) const {
  const std::string held = std::to_string(index);
  return wait_until([&] { return read_file(marker()) == held; }, timeout);
}

void EngineWindowHold::release() const { std::filesystem::remove(marker()); }

}  // namespace kerno::testing
