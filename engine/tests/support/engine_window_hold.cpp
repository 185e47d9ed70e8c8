/*
 * Follows a scripted job through one marker file: the test polls it for the held window's index
 * and deletes it to let the engine go on.
 */
#include "engine_window_hold.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <thread>

namespace kerno::engine::testing {

namespace fs = std::filesystem;

std::pair<std::string, std::string> WindowHold::env() const {
  return {"KERNO_ASR_SCRIPT_WINDOW_HOLD", marker().string()};
}

std::optional<int> WindowHold::wait_held(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::ifstream in(marker());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    int index = 0;
    // A missing or still empty file has no digits to parse, so the loop tries again; the text 1
    // returns 1.
    if (std::from_chars(text.data(), text.data() + text.size(), index).ec == std::errc()) return index;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void WindowHold::release() const { fs::remove(marker()); }

}  // namespace kerno::engine::testing
