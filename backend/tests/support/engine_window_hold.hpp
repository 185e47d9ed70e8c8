#pragma once
// Holds each window of a scripted engine job until the test lets it go: as a window ends the
// engine writes the number of windows finished before it into a marker file and waits while
// the file is there (a cancel cuts the wait).
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "support/test_support.hpp"

namespace kerno::testing {

class EngineWindowHold {
 public:
  // The variable that hands the marker to the engine.
  std::pair<std::string, std::optional<std::string>> env() const;
  // Waits until the engine holds window `index` (counted from 0); false past `timeout`.
  bool wait_held(int index, std::chrono::milliseconds timeout) const;
  // Lets the held window end; the next window of the job is held again.
  void release() const;

 private:
  TempDir dir_;
  std::filesystem::path marker() const { return dir_.path() / "window-held"; }
};

}  // namespace kerno::testing
