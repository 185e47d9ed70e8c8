#pragma once
// What a command that needs the engine may wait for: the launches this process has under
// way, and whether another process manages the engine of this data root.
#include <chrono>

namespace kerno::engine::bundled::launch_wait {

inline constexpr const char* kOtherInstanceText = "另一个 Kerno 进程正在管理本机 ASR 侧车，请在该进程的窗口中操作。";

// Counts one launch (start, restart or a start task about to run) while it lives.
class PendingLaunch {
 public:
  PendingLaunch();
  ~PendingLaunch();
  PendingLaunch(const PendingLaunch&) = delete;
  PendingLaunch& operator=(const PendingLaunch&) = delete;
};

// Waits until no launch of this process is under way, at most `limit`; false when one still is.
bool wait_for_pending_launches(std::chrono::milliseconds limit);

// Set once at start-up when another process holds the data root's instance lock.
void note_engine_left_to_other_instance();
bool engine_left_to_other_instance();

}  // namespace kerno::engine::bundled::launch_wait
