#pragma once
// A mutex-guarded map from request id to the abort flag of a running operation. An id in
// the map belongs to a running, not cancelled, operation.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace kerno::utils {

using AbortFlag = std::shared_ptr<std::atomic<bool>>;

class CancelRegistry {
 public:
  // Registers a fresh flag under `id`; an earlier operation under the same id is cancelled.
  AbortFlag register_request(const std::string& id) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    AbortFlag replaced;
    {
      std::lock_guard lock(mutex_);
      replaced = std::exchange(map_[id], flag);
    }
    if (replaced) replaced->store(true);
    return flag;
  }
  // Removes `id` and raises its flag; false when nothing runs under it.
  bool cancel(const std::string& id) {
    AbortFlag flag;
    {
      std::lock_guard lock(mutex_);
      auto it = map_.find(id);
      if (it == map_.end()) return false;
      flag = std::move(it->second);
      map_.erase(it);
    }
    flag->store(true);
    return true;
  }
  // Removes `id` when it still maps to `flag`.
  void unregister(const std::string& id, const AbortFlag& flag) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(id);
    if (it != map_.end() && it->second == flag) map_.erase(it);
  }
  bool is_registered(const std::string& id) {
    std::lock_guard lock(mutex_);
    return map_.contains(id);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, AbortFlag> map_;
};

// One operation's registration for as long as the object lives; none for an empty id.
// Leaving removes the id only while it still maps to this operation's flag, so a newer
// operation under the same id stays cancellable.
class ScopedCancelRegistration {
 public:
  ScopedCancelRegistration(CancelRegistry& registry, std::string id) {
    if (id.empty()) return;
    flag_ = registry.register_request(id);
    registry_ = &registry;
    id_ = std::move(id);
  }
  ~ScopedCancelRegistration() {
    if (registry_) registry_->unregister(id_, flag_);
  }
  ScopedCancelRegistration(const ScopedCancelRegistration&) = delete;
  ScopedCancelRegistration& operator=(const ScopedCancelRegistration&) = delete;

  bool cancelled() const { return flag_ && flag_->load(); }
  const AbortFlag& flag() const { return flag_; }

 private:
  CancelRegistry* registry_ = nullptr;
  std::string id_;
  AbortFlag flag_;
};

}  // namespace kerno::utils
