#pragma once
// One managing process per data root: the first process to open a data root holds a lock
// file in it for as long as it lives and manages the local engine; later processes on the
// same root leave the engine to it.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "base/handle.hpp"

namespace kerno::base {

inline constexpr const char* kLockFileName = "kerno-instance.lock";

// Managed state: whether this process holds the data root's lock.
class InstanceState {
 public:
  // Tries to take the lock of `data_root` without waiting.
  static std::shared_ptr<InstanceState> claim(const std::filesystem::path& data_root);
  ~InstanceState();
  InstanceState(const InstanceState&) = delete;
  InstanceState& operator=(const InstanceState&) = delete;

  // Holds the lock, or the lock file could not be opened at all (nothing to defer to).
  bool managing() const { return managing_; }
  // The process id the lock holder wrote, when another process holds it.
  std::optional<pid_t> holder_pid() const { return holder_; }

 private:
  InstanceState() = default;
  bool managing_ = true;
  int lock_fd_ = -1;
  std::optional<pid_t> holder_;
};

// True unless another process manages the engine of this data root (also true when no
// instance state is registered).
bool manages_engine(const base::AppHandle& app);

}  // namespace kerno::base
