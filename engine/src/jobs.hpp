#pragma once
// Transcription jobs: a queue served by one recognition thread, in fixed time windows.

#include "config.hpp"
#include "model_holder.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kerno::engine {

inline constexpr double kWindowSec = 30.0;
inline constexpr std::size_t kKeptFinishedJobs = 64;
inline constexpr std::chrono::milliseconds kClientCheckInterval{200};

struct TranscribeRequest {
  std::string audio;
  std::string hotwords;
};

struct QueueCounts {
  int pending = 0;
  int running = 0;
};

std::string random_id(std::string_view prefix);

class JobManager {
 public:
  JobManager(const EngineConfig& config, ModelHolder& model);
  ~JobManager();
  JobManager(const JobManager&) = delete;
  JobManager& operator=(const JobManager&) = delete;

  std::string submit(TranscribeRequest request);
  // The job's status document; {"phase": "unknown"} for an id the engine does not know.
  nlohmann::json status(const std::string& job_id) const;
  // The transcript document of a finished job, waiting for it to end. The job is
  // cancelled as soon as `client_gone` holds (checked a few times a second).
  nlohmann::json wait_document(const std::string& job_id, const std::function<bool()>& client_gone = {});
  // Null when the job is unknown.
  nlohmann::json cancel(const std::string& job_id);
  QueueCounts counts() const;

 private:
  struct Job;
  void worker_loop();
  void run(Job& job);
  void finish(Job& job, std::string phase);
  bool pause_for_window(Job& job);
  // Marks the job cancelled; a queued job ends at once. Called with mutex_ held.
  bool request_cancel(Job& job);

  const EngineConfig& config_;
  ModelHolder& model_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::deque<std::string> finished_;
  int running_ = 0;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace kerno::engine
