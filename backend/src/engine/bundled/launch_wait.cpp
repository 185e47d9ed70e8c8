/*
 * Keeps a count of launches under way, raised and lowered by PendingLaunch objects, that other
 * threads can wait on until it reaches zero.
 */
#include "engine/bundled/launch_wait.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kerno::engine::bundled::launch_wait {

namespace {

std::mutex g_mutex;
std::condition_variable g_settled;
int g_pending = 0;
std::atomic<bool> g_left_to_other{false};

}  // namespace

PendingLaunch::PendingLaunch() {
  std::lock_guard lock(g_mutex);
  ++g_pending;
}

PendingLaunch::~PendingLaunch() {
  {
    // The count changes under the mutex the waiter tests it with, so a waiter cannot miss the drop
    // to zero.
    std::lock_guard lock(g_mutex);
    --g_pending;
  }
  g_settled.notify_all();
}

bool wait_for_pending_launches(std::chrono::milliseconds limit) {
  std::unique_lock lock(g_mutex);
  return g_settled.wait_for(lock, limit, [] { return g_pending == 0; });
}

void note_engine_left_to_other_instance() { g_left_to_other.store(true); }
bool engine_left_to_other_instance() { return g_left_to_other.load(); }

}  // namespace kerno::engine::bundled::launch_wait
