#pragma once
#include <mutex>
#include <optional>

#include "app/json.hpp"

namespace kerno::asr_sidecar::bundled::launch {

// The last launch report of the shipped engine.
struct BundledAsrLaunchState {
  std::mutex mutex;
  std::optional<Json> last_report;
};

}  // namespace kerno::asr_sidecar::bundled::launch
