#pragma once
#include <sys/types.h>

#include <mutex>
#include <optional>

namespace kerno::asr_sidecar {

// The engine child process this application launched, if any.
struct AsrSidecarState {
  std::mutex mutex;
  std::optional<pid_t> child;
};

}  // namespace kerno::asr_sidecar
