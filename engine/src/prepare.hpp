#pragma once
// Model preparation: fills the model cache for a hub id from the system model, as a
// background job with progress and cooperative cancel.

#include "config.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kerno::engine {

inline constexpr std::int64_t kPrepareStaleMs = 120000;

class PrepareManager {
 public:
  explicit PrepareManager(const EngineConfig& config) : config_(config) {}
  ~PrepareManager();
  PrepareManager(const PrepareManager&) = delete;
  PrepareManager& operator=(const PrepareManager&) = delete;

  // {"started", "job_id", "reason"}; a second start while one runs is refused.
  nlohmann::json start(const std::string& model_id, bool force);
  nlohmann::json status() const;
  nlohmann::json cancel();

 private:
  void run(std::string model_id, bool force);
  void set_stage(std::string message, std::optional<int> percent);
  void end(std::string phase, std::string error_code = {}, std::string error_message = {},
           nlohmann::json result = nullptr);
  bool wait_step();

  const EngineConfig& config_;
  mutable std::mutex mutex_;
  std::condition_variable cancelled_cv_;
  std::thread thread_;
  std::atomic<bool> cancel_{false};
  std::string phase_ = "idle";
  std::string message_;
  std::optional<int> percent_;
  std::int64_t updated_at_ms_ = 0;
  std::string job_id_;
  std::string model_id_;
  std::string error_code_;
  std::string error_message_;
  nlohmann::json result_;
};

}  // namespace kerno::engine
