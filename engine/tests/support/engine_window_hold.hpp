#pragma once
// Holds each window of a scripted engine job until the test lets it go: as a window ends the
// engine writes the number of windows finished before it into a marker file and waits while
// the file is there (a cancel cuts the wait). Used by the engine's tests and the backend's.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "temp_dir.hpp"

namespace kerno::engine::testing {

class WindowHold {
 public:
  // The variable that hands the marker to the engine.
  std::pair<std::string, std::string> env() const;
  // The index of the window held (counted from 0); nullopt when none is held within `timeout`.
  std::optional<int> wait_held(std::chrono::milliseconds timeout) const;
  // Lets the held window end; the next window of the job is held again.
  void release() const;

 private:
  TempDir dir_;
  std::filesystem::path marker() const { return dir_.path() / "window-held"; }
};

}  // namespace kerno::engine::testing
