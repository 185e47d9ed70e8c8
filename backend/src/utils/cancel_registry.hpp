#pragma once
// A mutex-guarded map from request id to the abort flag of a running operation.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kerno::utils {

using AbortFlag = std::shared_ptr<std::atomic<bool>>;

class CancelRegistry {
 public:
  // Registers a fresh flag under `id`, replacing an earlier one.
  AbortFlag register_request(const std::string& id) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    map_[id] = flag;
    return flag;
  }
  // Raises the flag of `id`; false when no such request runs.
  bool cancel(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(id);
    if (it == map_.end()) return false;
    it->second->store(true);
    return true;
  }
  // Removes `id` when it still maps to `flag`.
  void unregister(const std::string& id, const AbortFlag& flag) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(id);
    if (it != map_.end() && it->second == flag) map_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, AbortFlag> map_;
};

}  // namespace kerno::utils
